/*
 * Checks CProxyTester against real loopback peers: Tinyproxy instances, WebServers that act as
 * proxies, and the fixture's http_ and https_ origin servers. The Tester fixture wraps
 * TestProxyList so that each test reads the pass flag together with the address, port, user and
 * password that the walk wrote. Credentials() sets what the prompt answers, with an empty set
 * standing for Cancel. Prompts(), explanations_ and Boxes() then show how often the prompt
 * appeared, with which explanation, and which message boxes came up. SplitFirst and
 * RequestTestPage are also called directly, the latter for its status codes.
 */
#include <gtest/gtest.h>

#include "proxy/proxy_tester.h"
#include "proxy/proxy_user_dlg.h"
#include "tests/proxy/peers_fixture.h"

namespace {

using kdwtest::net::Reply;

class Tester : public proxytest::Service {
 protected:
  struct Out {
    BOOL passed;
    CString address, port, user, password;
  };
  Out Test(const CString& list, BOOL https) {
    // Outputs start as "-" so a failing walk can be seen to leave them unwritten, as the second
    // test checks for the address.
    Out o{FALSE, "-", "-", "-", "-"};
    CProxyTester t;
    o.passed = t.TestProxyList(list, https, kdwtest::net::kLoginHost, "/proxytest/index.html", o.address, o.port,
                               o.user, o.password);
    return o;
  }
};

TEST(SplitFirst, TheEdgeCases) {
  // On an empty list first and rest keep their prior values. Otherwise only the first ';' after
  // some text is consumed: ";a:1" is not split at all, and "a:1;;b:2" leaves ";b:2" as rest.
  struct Case {
    const char *list, *first, *rest;
  } cases[] = {
      {"", "x", "y"},  // untouched
      {"a:1", "a:1", ""},
      {"a:1;b:2", "a:1", "b:2"},
      {";a:1", ";a:1", ""},
      {"a:1;;b:2", "a:1", ";b:2"},
      {"a:1;", "a:1", ""},
  };
  for (const Case& c : cases) {
    CString first = "x", rest = "y";
    CProxyTester::SplitFirst(c.list, first, rest);
    EXPECT_EQ(first, c.first) << c.list;
    EXPECT_EQ(rest, c.rest) << c.list;
  }
}

TEST_F(Tester, AProxyThatPassesGivesItsAddressAndPort) {
  kdwtest::net::Tinyproxy proxy(3128);
  // One on the HTTPS target port of its own address, for a string without a port.
  kdwtest::net::Tinyproxy portless(443, std::nullopt, "127.0.0.2");
  ASSERT_TRUE(proxy.ok() && portless.ok());
  for (BOOL https : {FALSE, TRUE}) {
    Out o = Test("127.0.0.1:3128", https);
    EXPECT_TRUE(o.passed);
    EXPECT_EQ(o.address, "127.0.0.1");
    EXPECT_EQ(o.port, "3128");
    EXPECT_EQ(o.user, "");
    EXPECT_EQ(o.password, "");
  }
  Out p = Test("127.0.0.2", TRUE);
  EXPECT_TRUE(p.passed);
  EXPECT_EQ(p.address, "127.0.0.2");
  EXPECT_EQ(p.port, "443");
  // The first that passes ends the walk: a dead one, then a good one.
  Out second = Test("127.0.0.1:3999;127.0.0.1:3128", FALSE);
  EXPECT_TRUE(second.passed);
  EXPECT_EQ(second.port, "3128");
  // The HTTPS passes reach https_ instead, and the dead port 3999 reaches no origin, so http_
  // counts exactly two.
  EXPECT_EQ(http_->Requests().size(), 2u);  // the HTTP pass and the list's
}

TEST_F(Tester, ProxiesThatDoNotPass) {
  // A "proxy" that answers 502 for the page, then one that passes.
  kdwtest::net::WebServer bad(3130);
  // The route is the whole URL because a proxied request targets the full URL, so this server
  // answers 502 as a proxy would.
  bad.Route("http://" + std::string(kdwtest::net::kLoginHost) + "/proxytest/index.html", Reply{502, "", {}});
  kdwtest::net::Tinyproxy proxy(3128);
  ASSERT_TRUE(bad.ok() && proxy.ok());
  Out o = Test("127.0.0.1:3130;127.0.0.1:3128", FALSE);
  EXPECT_TRUE(o.passed);
  EXPECT_EQ(o.port, "3128");
  // The failing proxy is asked once and not retried before the walk moves on.
  EXPECT_EQ(bad.Requests().size(), 1u);

  Out untouched = Test("127.0.0.1:3130", FALSE);
  EXPECT_FALSE(untouched.passed);
  EXPECT_EQ(untouched.address, "-");
  // An empty host, an empty list and a list of only a separator all fail.
  EXPECT_FALSE(Test(":3128", FALSE).passed);
  EXPECT_FALSE(Test("", FALSE).passed);
  EXPECT_FALSE(Test(";", FALSE).passed);
  // A test page that redirects to plain HTTP from HTTPS is not followed.
  https_->Route("/proxytest/index.html",
                Reply{302, "", {{"Location", "http://" + std::string(kdwtest::net::kLoginHost) + "/proxytest/index.html"}}});
  EXPECT_FALSE(Test("127.0.0.1:3128", TRUE).passed);
  CProxyTester t;
  EXPECT_EQ(t.RequestTestPage(TRUE, kdwtest::net::kLoginHost, "/proxytest/index.html", 443, "127.0.0.1:3128", FALSE, "",
                              ""),
            301);
  EXPECT_EQ(t.RequestTestPage(FALSE, kdwtest::net::kLoginHost, "/missing", 80, "127.0.0.1:3128", FALSE, "", ""), 404);
  // An unreachable proxy yields 0 instead of a status code.
  EXPECT_EQ(t.RequestTestPage(FALSE, kdwtest::net::kLoginHost, "/proxytest/index.html", 80, "127.0.0.1:3999", FALSE,
                              "", ""),
            0);
}

TEST_F(Tester, CredentialsUntilTheyPassOverBothSchemes) {
  kdwtest::net::Tinyproxy proxy(3128, std::make_pair(std::string("alice"), std::string("s3cret")));
  ASSERT_TRUE(proxy.ok());
  for (BOOL https : {FALSE, TRUE}) {
    Credentials({{"alice", "s3cret"}});
    Out o = Test("127.0.0.1:3128", https);
    EXPECT_TRUE(o.passed);
    EXPECT_EQ(o.user, "alice");
    EXPECT_EQ(o.password, "s3cret");
    ASSERT_EQ(Prompts(), 1u);
    EXPECT_EQ(explanations_[0], CProxyTestUserDlg::Explanation(https, "127.0.0.1:3128"));
    explanations_.clear();
  }
  // No origin may see an authorization header or the password in its raw bytes, so the credentials
  // stop at the proxy.
  for (auto* server : {http_.get(), https_.get()})
    for (const kdwtest::net::Request& r : server->Requests()) {
      EXPECT_EQ(r.headers.count("authorization"), 0u);
      EXPECT_EQ(r.raw.find("s3cret"), std::string::npos);
    }
  // Cancel in the prompt: that proxy does not pass.
  Credentials({});
  // With no credentials given, the single prompt is cancelled and the walk fails.
  EXPECT_FALSE(Test("127.0.0.1:3128", FALSE).passed);
  EXPECT_EQ(Prompts(), 1u);
}

TEST_F(Tester, TinyproxysAnswerToWrongCredentialsBringsTheMessageAndThePromptAgain) {
  // Debian's tinyproxy answers wrong credentials with 401, also to CONNECT.
  kdwtest::net::Tinyproxy proxy(3128, std::make_pair(std::string("alice"), std::string("s3cret")));
  ASSERT_TRUE(proxy.ok());
  for (BOOL https : {FALSE, TRUE}) {
    SCOPED_TRACE(https);
    // The wrong pair is answered with a message box and a second prompt, which then passes.
    Credentials({{"alice", "wrong"}, {"alice", "s3cret"}});
    Out o = Test("127.0.0.1:3128", https);
    EXPECT_TRUE(o.passed);
    EXPECT_EQ(o.password, "s3cret");
    EXPECT_EQ(Prompts(), 2u);
    std::vector<ui::testing::Shown> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ユーザー名かパスワードが違います。");
    explanations_.clear();
  }
  // An origin's 401 through a proxy that took no credentials is no question of them.
  http_->Route("/proxytest/index.html", Reply{401, "", {{"WWW-Authenticate", "Basic realm=\"site\""}}});
  kdwtest::net::Tinyproxy open(3130);
  ASSERT_TRUE(open.ok());
  Credentials({});
  EXPECT_FALSE(Test("127.0.0.1:3130", FALSE).passed);
  EXPECT_EQ(Prompts(), 0u);
}

TEST_F(Tester, WhatPassedIsSplitAsItsRequestWasMade) {
  kdwtest::net::Tinyproxy v4(3128);
  kdwtest::net::Tinyproxy v6(8890, std::nullopt, "::1");
  ASSERT_TRUE(v4.ok() && v6.ok());
  struct Case {
    const char *proxy, *address, *port;
  } cases[] = {
      {"[::1]:8890", "[::1]", "8890"},
      {" 127.0.0.1:3128", "127.0.0.1", "3128"},
      {"127.0.0.1:3128 ;[::1]:8890", "127.0.0.1", "3128"},
  };
  for (const Case& c : cases) {
    Out o = Test(c.proxy, FALSE);
    EXPECT_TRUE(o.passed) << c.proxy;
    EXPECT_EQ(o.address, c.address) << c.proxy;
    EXPECT_EQ(o.port, c.port) << c.proxy;
    // The proposal asks the same proxy again.
    CProxyTester t;
    // Joining address, ":" and port must give back a proxy string that works, for example
    // "[::1]:8890".
    EXPECT_EQ(t.RequestTestPage(FALSE, kdwtest::net::kLoginHost, "/proxytest/index.html", 80, o.address + ":" + o.port,
                                FALSE, "", ""),
              200)
        << c.proxy;
  }
}

TEST_F(Tester, WrongCredentialsBringAMessageAndThePromptAgain) {
  // A proxy that asks again (407) for wrong credentials, as the platform's do.
  kdwtest::net::WebServer proxy(3131);
  ASSERT_TRUE(proxy.ok());
  // Every request gets 407 unless it carries exactly this Basic header value.
  proxy.Respond([](const kdwtest::net::Request& r) {
    auto it = r.headers.find("proxy-authorization");
    if (it != r.headers.end() && it->second == "Basic Ym9iOnJpZ2h0") return Reply{200, "ok", {}};  // bob:right
    return Reply{407, "", {{"Proxy-Authenticate", "Basic realm=\"kdw\""}}};
  });
  Credentials({{"bob", "wrong"}, {"bob", "right"}});
  Out o = Test("127.0.0.1:3131", FALSE);
  EXPECT_TRUE(o.passed);
  EXPECT_EQ(o.user, "bob");
  EXPECT_EQ(o.password, "right");
  EXPECT_EQ(Prompts(), 2u);
  std::vector<ui::testing::Shown> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "ユーザー名かパスワードが違います。");
  // The message box has the program's caption and only an OK button.
  EXPECT_EQ(boxes[0].caption, "Lumivex 設定");
  EXPECT_EQ(boxes[0].style, MB_OK);
}

}  // namespace
