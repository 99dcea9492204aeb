#include "common/PageOrigin.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PageOrigin, LocationsGiveTheirOrigin) {
    const struct {
        std::string href;
        PageOrigin::Kind kind;
        std::string text;
    } cases[] = {
        {"https://shop.example.test/pay/sign.html?x=1#top", PageOrigin::Web, "https://shop.example.test"},
        {"HTTPS://Shop.Example.TEST/", PageOrigin::Web, "https://shop.example.test"},
        {"https://shop.example.test:443/", PageOrigin::Web, "https://shop.example.test"},
        {"http://shop.example.test:80", PageOrigin::Web, "http://shop.example.test"},
        {"https://shop.example.test:80/", PageOrigin::Web, "https://shop.example.test:80"},
        {"http://127.0.0.1:8443/a", PageOrigin::Web, "http://127.0.0.1:8443"},
        {"http://[::1]:8080/", PageOrigin::Web, "http://[::1]:8080"},
        {"https://user:secret@shop.example.test/", PageOrigin::Web, "https://shop.example.test"},
        {"file:///home/user/sign.js", PageOrigin::Local, ""},
        {"FILE:///home/user/sign.js", PageOrigin::Local, ""},
        {"about:blank", PageOrigin::Opaque, "null"},
        {"data:text/html,<p>hi</p>", PageOrigin::Opaque, "null"},
        {"ftp://files.example.test/", PageOrigin::Opaque, "null"},
        {"https:///no-host", PageOrigin::Opaque, "null"},
        {"https://shop.example.test:99999/", PageOrigin::Opaque, "null"},
        {"https://shop example/", PageOrigin::Opaque, "null"},
        {"", PageOrigin::Opaque, "null"},
        {std::string("https://a.test\0.evil.test/", 26), PageOrigin::Opaque, "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.href);
        const PageOrigin origin = PageOrigin::FromLocation(c.href);
        EXPECT_EQ(origin.GetKind(), c.kind);
        EXPECT_EQ(origin.Text(), c.text);
        EXPECT_EQ(origin.IsWeb(), c.kind != PageOrigin::Local);
    }
    EXPECT_FALSE(PageOrigin().IsWeb());
    EXPECT_EQ(PageOrigin().Text(), "");
}

TEST(PageOrigin, OnlyHttpUrlsOfTheSameOriginAreOfIt) {
    const PageOrigin page = PageOrigin::FromLocation("https://shop.example.test/app/");
    const struct {
        std::string url;
        bool same;
    } cases[] = {
        {"https://shop.example.test/docs/a.pdf", true},
        {"HTTPS://SHOP.example.test:443/docs/a.pdf?x#y", true},
        {"https://other@shop.example.test/a.pdf", true},
        {"http://shop.example.test/a.pdf", false},
        {"https://shop.example.test:8443/a.pdf", false},
        {"https://shop.example.test.evil.test/a.pdf", false},
        {"https://shop.example.test@evil.test/a.pdf", false},
        {"https://evil.test/https://shop.example.test/", false},
        {"file:///etc/passwd", false},
        {"/etc/passwd", false},
        {"a.pdf", false},
        {"ftp://shop.example.test/a.pdf", false},
        {"https://shop.example.test\\@evil.test/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(page.IsSameOrigin(c.url), c.same);
    }
    // Nothing is of a local or an opaque page's origin.
    EXPECT_FALSE(PageOrigin().IsSameOrigin("https://shop.example.test/a.pdf"));
    EXPECT_FALSE(PageOrigin::MakeOpaque().IsSameOrigin("https://shop.example.test/a.pdf"));
}

}  // namespace
