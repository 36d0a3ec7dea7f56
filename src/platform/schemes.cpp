// The three schemes of the view: the embedded front end, local files of allowed folders, and the
// commands that carry raw bytes.
#include <libsoup/soup.h>

#include <cctype>
#include <chrono>
#include <map>

#include <fmt/format.h>

#include "app/app.h"
#include "app/navigation_guard.h"
#include "platform/content_policy.h"
#include "platform/embedded_ui.h"
#include "platform/gtk_shell.h"
#include "platform/main_thread.h"
#include "platform/startup_trace.h"
#include "program/command_list.h"
#include "web/url.h"

namespace pebblenook::platform {

namespace {

// Shared last step of the handlers: wraps the stream in a response with status, type and headers,
// then finishes the request. The response takes its own reference to the stream, so the caller
// still has to drop the one it holds.
void finish_with_stream(WebKitURISchemeRequest* request, unsigned status, const std::string& content_type,
                        GInputStream* stream, gint64 length,
                        const std::vector<std::pair<std::string, std::string>>& headers) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With headers given, WebKit takes the type from them, not from set_content_type.
  soup_message_headers_append(soup_headers, "Content-Type", content_type.c_str());
  for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  // The response takes ownership of soup_headers here, which is why they are not freed in this
  // function.
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Answers from memory. WebKit may read the stream after this function has returned, so the body
// has to outlive the call.
void finish(WebKitURISchemeRequest* request, unsigned status, const std::string& content_type, std::string body,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  // The string object itself goes on the heap, not only its text: a short body such as "not found"
  // can be stored inside the object, and data() must stay valid until the free function deletes
  // it.
  auto* copy = new std::string(std::move(body));
  gint64 length = static_cast<gint64>(copy->size());
  GBytes* bytes = g_bytes_new_with_free_func(
      copy->data(), copy->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference to the bytes, so the string is deleted only when the last
  // user of the stream lets go.
  g_bytes_unref(bytes);
  finish_with_stream(request, status, content_type, stream, length, headers);
  g_object_unref(stream);
}

void serve_page(WebKitURISchemeRequest* request, gpointer) noexcept {
  // Computed on the first request and reused, since the embedded scripts do not change while the
  // program runs.
  static const std::string policy = page_content_policy(embedded_ui_script_hashes());
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto asked = std::chrono::steady_clock::now();
  auto file = find_ui_file(path ? path : "/");
  if (file) {
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - asked;
    startup_mark("page file",
                 fmt::format("{} {} B {:.1f} ms", path ? path : "/", file->bytes.size(), took.count()).c_str());
  }
  // Built before the check for a missing file, so the 404 answer carries the same policy as a
  // page.
  std::vector<std::pair<std::string, std::string>> headers = {{"Content-Security-Policy", policy},
                                                              {"X-Content-Type-Options", "nosniff"},
                                                              {"Access-Control-Allow-Origin", PAGE_ORIGIN}};
  if (!file) {
    finish(request, 404, "text/plain", "not found", headers);
    return;
  }
  finish(request, 200, file->content_type, std::move(file->bytes), headers);
}

// Serves a local file once resolve() has accepted its path. A refused path gives 403 with the
// reason; an accepted one that cannot be opened or measured gives 404.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) noexcept {
  auto* shell = static_cast<GtkShell*>(data);
  std::vector<std::pair<std::string, std::string>> headers = {{"Content-Security-Policy", asset_content_policy()},
                                                              {"X-Content-Type-Options", "nosniff"},
                                                              {"Access-Control-Allow-Origin", PAGE_ORIGIN}};
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto real = shell->assets().resolve(path ? path : "");
  if (!real) {
    finish(request, 403, "text/plain", real.error(), headers);
    return;
  }
  // Streamed from the file: a video need not be read into memory first.
  GFile* file = g_file_new_for_path(real->c_str());
  GFileInputStream* stream = g_file_read(file, nullptr, nullptr);
  GFileInfo* info =
      stream ? g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr) : nullptr;
  g_object_unref(file);
  // The stream can be open while the size query failed, so it is released here before the 404.
  if (!stream || !info) {
    if (stream) g_object_unref(stream);
    finish(request, 404, "text/plain", "asset not found", headers);
    return;
  }
  finish_with_stream(request, 200, asset_content_type(*real), G_INPUT_STREAM(stream), g_file_info_get_size(info),
                     headers);
  g_object_unref(info);
  g_object_unref(stream);
}

// Collects the request body in chunks of up to 64 KiB; a body of 150000 bytes takes at least three
// reads. A request without a body gives an empty string.
std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char chunk[65536];
  for (;;) {
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.append(chunk, static_cast<size_t>(n));
  }
  g_object_unref(stream);
  return body;
}

// Success becomes {"ok":true,"value":...} and failure {"ok":false,"error":...}, with the keys in
// that order.
std::string reply_text(const Result<nlohmann::ordered_json>& result) {
  nlohmann::ordered_json reply;
  if (result) {
    reply["ok"] = true;
    reply["value"] = *result;
  } else {
    reply["ok"] = false;
    reply["error"] = result.error();
  }
  // With the replace handler, invalid UTF-8 in a value turns into replacement characters. The
  // default handler would throw instead.
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Runs the command named by the path, with the request's headers and raw body as its input. A
// command that fails still answers with status 200, so the page has to look at "ok" in the reply.
void serve_raw_command(WebKitURISchemeRequest* request, gpointer data) noexcept {
  auto* shell = static_cast<GtkShell*>(data);
  std::vector<std::pair<std::string, std::string>> headers = {{"Access-Control-Allow-Origin", PAGE_ORIGIN},
                                                              {"Access-Control-Allow-Methods", "POST"},
                                                              {"Access-Control-Allow-Headers", "content-type, x-name"},
                                                              {"Cache-Control", "no-store"}};
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // The browser's preflight question is answered from the headers above, before any command is
  // looked at.
  if (method && std::string(method) == "OPTIONS") {
    finish(request, 204, "text/plain", "", headers);
    return;
  }
  std::map<std::string, std::string> request_headers;
  if (SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        soup,
        [](const char* name, const char* value, gpointer out) {
          std::string key = name;
          // Header names are case-insensitive, so "X-Name" is stored as "x-name" and lookups such
          // as "origin" below need only one spelling. The cast to unsigned char matters because
          // tolower is undefined for negative values.
          for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          (*static_cast<std::map<std::string, std::string>*>(out))[key] = value;
        },
        &request_headers);
  }
  // Only the program's own page may call commands.
  auto origin = request_headers.find("origin");
  // The app pointer is tested first because it is dereferenced for the dispatch below. An Origin
  // header, when there is one, must match the page's exactly.
  if (!shell->app() || !shell->showing_own_page() ||
      (origin != request_headers.end() && origin->second != PAGE_ORIGIN)) {
    finish(request, 403, "application/json",
           reply_text(make_error("commands are answered only to the program's own page")), headers);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Drops the leading slash and then decodes, so "/a%20b" names the command "a b".
  std::string name = web::percent_decode(path && path[0] == '/' ? path + 1 : "");
  std::string body = read_body(request);
  // The answer may come after this handler has returned; this reference keeps the request alive
  // until the callback has finished it.
  g_object_ref(request);
  dispatch_raw_command(
      *shell->app(), name, request_headers, std::move(body),
      [request, headers](Result<nlohmann::ordered_json> result) {
        // The reply is turned into text where the callback runs, and only then handed to the main
        // thread, where the WebKit request is finished.
        run_on_main([request, headers, text = reply_text(result)] {
          finish(request, 200, "application/json", text, headers);
          g_object_unref(request);
        });
      },
      SyncCommands::in_order);
}

}  // namespace

// The schemes are marked secure and CORS-enabled so that the page can reach the other two across
// origins. The handlers receive the shell as a bare pointer with no destroy function, so it must
// outlive every request the context can still deliver.
void register_schemes(WebKitWebContext* context, GtkShell& shell) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {PAGE_SCHEME, RAW_SCHEME, ASSET_SCHEME}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, PAGE_SCHEME, serve_page, &shell, nullptr);
  webkit_web_context_register_uri_scheme(context, ASSET_SCHEME, serve_asset, &shell, nullptr);
  webkit_web_context_register_uri_scheme(context, RAW_SCHEME, serve_raw_command, &shell, nullptr);
}

}  // namespace pebblenook::platform
