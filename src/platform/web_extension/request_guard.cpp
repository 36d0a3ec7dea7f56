// The window's web-process extension. Pictures on cards come from the pages the user saved, and a
// page may name any address: without this the window would send requests into the user's local
// network (a router, a printer, a service on this machine) whenever it shows such a card, and
// let a page's author see when the library is open. Every http(s) request of the page to a host
// that is not on the public internet, judged by the guarded fetch's rule, is refused here. The
// program's own schemes are not http(s) and pass untouched; names are judged as written, without
// a lookup, so that no request waits on DNS in the web process.
#include <webkit2/webkit-web-extension.h>

#include "web/public_host.h"

namespace {

bool refused(const char* uri) {
  if (!uri) return false;
  if (g_ascii_strncasecmp(uri, "http:", 5) != 0 && g_ascii_strncasecmp(uri, "https:", 6) != 0) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return true;  // a web address that cannot be read is not sent
  const char* host = g_uri_get_host(parsed);
  bool refuse = !host || !pebblenook::web::is_public_host(host);
  g_uri_unref(parsed);
  return refuse;
}

// Returning TRUE stops the request (and the redirect that led to it).
gboolean on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) noexcept {
  try {
    return refused(webkit_uri_request_get_uri(request)) ? TRUE : FALSE;
  } catch (...) {
    return TRUE;
  }
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) noexcept {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
