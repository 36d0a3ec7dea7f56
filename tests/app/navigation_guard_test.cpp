/*
 * Runs a table of addresses through guard_navigation and checks two results for each: the returned
 * verdict, and whether the callback was handed the address. An address is either allowed, refused
 * but passed to the callback, or refused with nothing opened.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/navigation_guard.h"

namespace pebblenook {
namespace {

TEST(NavigationGuard, OwnOriginsStayWebLinksGoOutEverythingElseIsRefused) {
  struct Case {
    const char* url;
    bool allowed;
    bool opened;
  };
  // Matching is exact: evil.localhost counts as an outside site despite its ending, and
  // about:blank is allowed while about:blank#x is refused.
  for (auto c : {
           Case{"pebblenook://localhost/index.html", true, false},
           Case{"asset://localhost/%2Fhome%2Fa.png", true, false},
           Case{"ipc://localhost/x", true, false},
           Case{"http://asset.localhost/x", true, false},
           Case{"http://pebblenook.localhost/", true, false},
           Case{"http://ipc.localhost/", true, false},
           Case{"about:blank", true, false},
           Case{"http://evil.localhost/", false, true},
           Case{"https://example.com/page", false, true},
           Case{"HTTPS://Example.com/", false, true},
           Case{"mailto:a@b.c", false, false},
           Case{"file:///etc/passwd", false, false},
           Case{"data:text/html,<b>x</b>", false, false},
           Case{"about:blank#x", false, false},
           Case{"pebblenook-raw://localhost/save_image", false, false},
       }) {
    auto url = web::parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    std::vector<std::string> opened;
    EXPECT_EQ(guard_navigation(*url, [&](const std::string& u) { opened.push_back(u); }), c.allowed) << c.url;
    EXPECT_EQ(opened.size(), c.opened ? 1u : 0u) << c.url;
    if (c.opened) {
      EXPECT_EQ(opened[0], url->href());
    }
  }
}

}  // namespace
}  // namespace pebblenook
