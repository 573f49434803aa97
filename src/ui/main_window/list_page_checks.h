#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

#include "journal/page_check_record.h"
#include "submit/result_row.h"

namespace linkcaster::ui {

class BrowserCheck;
class DomainMirror;
class ResultModel;

// The pages of the result list looked at: the checks a run's rows bring (提交后自动验证),
// 验证外链 over the whole list, and 用浏览器核验 of the pages found drawn by scripts. Each check
// is shown in the list as it comes and kept in the journal with the run its row came from.
class ListPageChecks final : public QObject {
  public:
    struct Handlers {
        std::function<void(const QString& error)> failed;   // 验证外链 could not go on
        std::function<void(const QString& error)> notKept;  // the journal took no check
    };

    ListPageChecks(ResultModel* results, const DomainMirror& domain,
                   std::optional<std::filesystem::path> journalFile, Handlers handlers,
                   QObject* parent);

    // Shows the rows of the run going; those drawn by scripts go on to the browser.
    void appendRunRows(std::vector<ResultRow> rows);
    // The list's rows from `first` on now know their run: their browser checks made meanwhile
    // are kept with it.
    void rowsTagged(int first);
    // 验证外链: the pages of every success row of the list, in the background.
    void verifyList();
    // The list was emptied: what is under way no longer has its rows.
    void listCleared();
    bool verifying() const { return verifying_; }

  private:
    void show(int generation, int row, journal::PageCheckRecord check);
    void checkInBrowser(int row, const journal::PageCheckRecord& check);
    void keep(int row, const journal::PageCheckRecord& check);

    ResultModel* const results_;
    const DomainMirror& domain_;
    const std::optional<std::filesystem::path> journalFile_;
    const Handlers handlers_;
    BrowserCheck* browser_ = nullptr;  // made for the first page drawn by scripts
    bool verifying_ = false;
    int generation_ = 0;  // a new one each time the list is emptied
    // Browser checks of rows whose run goes on, kept once it is known.
    std::vector<std::pair<int, journal::PageCheckRecord>> untagged_;
};

}  // namespace linkcaster::ui
