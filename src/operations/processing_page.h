/*
 * Declares the processing register as a final specialisation of ListRegisterPage: render is the
 * public entry, and the private overrides give the base its form layout, form and record
 * conversions, input check, and choices about ordering and messages.
 */
#pragma once

#include "operations/list_register_page.h"

namespace norvel::operations {

// "Transformation": processing lots, newest first, with their indicative yield.
class ProcessingPage final : public ListRegisterPage {
 public:
  explicit ProcessingPage(AppContext& app);
  Json render() override;

 private:
  const reg::FormLayout& formLayout() const override;
  Json emptyForm() const override;
  Json formOf(const Json& record) const override;
  std::optional<std::string> check(const Json& form) const override;
  Json record(const Json& form, std::string id) const override;
  bool newFirst() const override { return true; }
  bool typingClearsMessage() const override { return true; }
  std::string_view messageStyle(std::string_view message, bool failed) const override;
};

}  // namespace norvel::operations
