// The service on this machine for the proxy tests: the login host's test page
// over HTTP and HTTPS on 127.0.0.1, names in the local DNS, a fresh root whose
// service.ini names the test hosts, and a modal script that answers the
// credential prompts and message boxes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/afx.h"
#include "platform/ui/testing.h"
#include "tests/proxy/blob.h"
#include "tests/support/net/peers.h"
#include "tests/support/test_support.h"

namespace proxytest {

class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    KDW_NEED_SANDBOX();
    ASSERT_TRUE(kdwtest::WriteFileBytes(root_ / "service.ini", std::string("[Service]\r\nLoginHost=") +
                                                                   kdwtest::net::kLoginHost + "\r\nDataHost=" +
                                                                   kdwtest::net::kDataHost + "\r\n"));
    dns_ = std::make_unique<kdwtest::net::DnsServer>();
    for (const char* name : {kdwtest::net::kLoginHost, kdwtest::net::kDataHost, "pac.kdw.test"}) dns_->Add(name);
    http_ = std::make_unique<kdwtest::net::WebServer>(80);
    https_ = std::make_unique<kdwtest::net::WebServer>(443, kdwtest::net::TrustedServerCert());
    ASSERT_TRUE(dns_->ok() && http_->ok() && https_->ok());
    for (auto* s : {http_.get(), https_.get()}) s->Route("/proxytest/index.html", {200, "ok", {}});
  }

  // Answers prompts (template 144) with the next pair of credentials, Cancel
  // when none is left; message boxes with OK.
  void Credentials(std::vector<std::pair<std::string, std::string>> answers) {
    answers_ = std::move(answers);
    next_ = 0;
    script_.reset();  // the old script restores the hook it found before the new one takes it
    script_ = std::make_unique<ui::testing::ModalScript>([this](const ui::ModalEvent& e) {
      if (e.kind == ui::ModalEvent::Kind::MessageBox) return IDOK;
      if (e.kind != ui::ModalEvent::Kind::Dialog || e.templateId != 144) return IDCANCEL;
      CString text;
      e.dialog->GetDlgItemText(1016, text);
      explanations_.push_back(text);
      if (next_ >= answers_.size()) return IDCANCEL;
      e.dialog->SetDlgItemText(1048, answers_[next_].first.c_str());
      e.dialog->SetDlgItemText(1041, answers_[next_].second.c_str());
      ++next_;
      ui::testing::Click(e.dialog->GetDlgItem(IDOK));
      return 0;
    });
  }
  size_t Prompts() const { return explanations_.size(); }
  std::vector<ui::testing::Shown> Boxes() const {
    std::vector<ui::testing::Shown> boxes;
    if (script_)
      for (const ui::testing::Shown& s : script_->shown())
        if (s.kind == ui::ModalEvent::Kind::MessageBox) boxes.push_back(s);
    return boxes;
  }

  kdwtest::TempDir root_;
  kdwtest::EnvScope env_{"KDW_ROOT", root_.path()};
  std::unique_ptr<kdwtest::net::DnsServer> dns_;
  std::unique_ptr<kdwtest::net::WebServer> http_, https_;
  std::vector<std::pair<std::string, std::string>> answers_;
  size_t next_ = 0;
  std::vector<CString> explanations_;
  std::unique_ptr<ui::testing::ModalScript> script_;
};

}  // namespace proxytest
