#pragma once

#include <memory>
#include <vector>

#include "reports/report_data.h"
#include "view/app_context.h"
#include "view/page.h"
#include "view/register_page.h"

namespace norvel::reports {

struct Export;
// Where an export goes: Downloads under its report name, where the user
// chooses ("Enregistrer sous…", desktop host), or to the printer.
enum class Delivery { Downloads, SaveAs, Print };

// "Rapports": four figures and fifteen reports, each as a PDF or a CSV file
// saved in Downloads (or downloaded by the browser). Reports only read.
class ReportsPage final : public Page {
 public:
  explicit ReportsPage(AppContext& app);
  ~ReportsPage() override;
  Json render() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  Sources sources();
  void start(Kind kind, bool pdf, Delivery delivery);
  void saved(const Event& event);

  AppContext& app_;
  // The period the reports cover: "Toute la période" until one is chosen.
  reg::Filters period_{reg::Filters::Defaults{}};
  // Exports under way, oldest first, for their progress lines. Their steps
  // hold them too: an export goes on to its file when the page is left.
  std::vector<std::shared_ptr<Export>> running_;
};

}  // namespace norvel::reports
