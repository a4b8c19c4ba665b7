#pragma once

#include <string>
#include <vector>

#include "core/records.h"
#include "view/register_page.h"

namespace norvel::crops {

// "Pépinière": sowings followed to their emergence and their transplant,
// which creates the crop cycle.
class NurseryPage final : public reg::RegisterPage {
 public:
  explicit NurseryPage(AppContext& app);
  Json render() override;
  Json dialog() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  const reg::FormLayout& formLayout() const override;
  reg::DeletionTexts deletionTexts(const Json& batch) const override;
  const Json* find(std::string_view id) const override;
  ui::Children formNotes() const override;
  void formChanged(std::string_view name) override;
  void say(std::string_view text) override {
    message_ = std::string(text);
    ++said_;
  }
  void sayRefusal(std::string_view text) override { say(text); }

  void readRecords();
  // The form's own checks; the first field in error gets the focus.
  bool checked(reg::FormDialog& dialog, const reg::FormLayout& layout);
  ui::Children dialogNotes() const;

  void openNew();
  void saveNew();
  void openEmergence(std::string_view id);
  const reg::FormLayout& emergenceLayout() const;
  void saveEmergence();
  void openTransplant(std::string_view id);
  const reg::FormLayout& transplantLayout() const;
  void saveTransplant();
  void failAnswered(const Event& e);
  void confirmDelete(std::string_view id);

  Json rowOf(const Json& batch) const;
  Json list();
  Json toTransplant(const std::vector<const Json*>& soon) const;

  // What the figures and the panel count, made again only when the batches change.
  struct Summary {
    std::size_t inNursery = 0;
    double seedsIn = 0, transplanted = 0, up = 0, sown = 0;
    bool anyEmergence = false;
    std::vector<const Json*> soon;  // to transplant within 7 days, by planned date
  };
  const Summary& summary();
  // The listed batches in their order, made again when the batches or the filter change.
  const std::vector<std::size_t>& listed();

  Json batches_ = Json::array();
  Json lots_ = Json::array();
  Json plots_ = Json::array();
  records::Index lotById_;
  mutable records::Index batchById_;
  mutable records::Index cycleById_;
  std::string today_;
  std::string message_;
  // Messages said so far, and how many when the open dialog opened: the
  // dialog repeats only what was said since.
  std::size_t said_ = 0;
  std::size_t saidAtOpen_ = 0;
  mutable reg::FormLayout layout_;

  reg::FormDialog emergence_;
  std::string emergenceOf_;  // batch id
  mutable reg::FormLayout emergenceLayout_;
  reg::FormDialog transplant_;
  std::string transplantOf_;  // batch id
  std::vector<ui::Option> plotChoice_;  // made when the dialog opens, from the cycles read then

  // The caches keep the batches they were made from: their identity cannot be reused meanwhile.
  Summary summary_;
  Json summaryOf_;
  std::vector<std::size_t> listed_;
  Json listedOf_;
  std::string listedFilter_;
  mutable std::vector<ui::Option> lotChoice_;
  mutable std::string lotChoiceOf_ = "\n";  // the species they were made for
  mutable reg::FormLayout transplantLayout_;
};

}  // namespace norvel::crops
