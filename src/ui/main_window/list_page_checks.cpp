#include "ui/main_window/list_page_checks.h"

#include <algorithm>

#include "journal/journal.h"
#include "ui/main_window/background_task.h"
#include "ui/main_window/browser_check.h"
#include "ui/main_window/page_checks.h"
#include "ui/main_window/result_model.h"
#include "ui/main_window/run_settings_store.h"
#include "ui/main_window/window_run_host.h"

namespace linkcaster::ui {

ListPageChecks::ListPageChecks(ResultModel* results, const DomainMirror& domain,
                               std::optional<std::filesystem::path> journalFile, Handlers handlers,
                               QObject* parent)
    : QObject(parent),
      results_(results),
      domain_(domain),
      journalFile_(std::move(journalFile)),
      handlers_(std::move(handlers)) {}

void ListPageChecks::appendRunRows(std::vector<ResultRow> rows) {
    const int first = results_->rowCount();
    std::vector<std::pair<int, journal::PageCheckRecord>> drawnByScripts;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].check && rows[i].check->link == "script") {
            drawnByScripts.emplace_back(first + static_cast<int>(i), *rows[i].check);
        }
    }
    results_->appendRows(std::move(rows));
    for (const auto& [row, check] : drawnByScripts) {
        checkInBrowser(row, check);
    }
}

void ListPageChecks::rowsTagged(int first) {
    for (const auto& [row, check] : std::exchange(untagged_, {})) {
        if (row >= first) {
            keep(row, check);
        }
    }
}

void ListPageChecks::verifyList() {
    std::vector<ResultModel::PageToCheck> pages = results_->pagesToCheck();
    if (pages.empty() || verifying_) {
        return;
    }
    verifying_ = true;
    checkListPages(
        this, std::move(pages), loadRunSettings(), journalFile_,
        {
            .checked =
                [this, generation = generation_](int row, journal::PageCheckRecord check) {
                    show(generation, row, std::move(check));
                },
            .finished =
                [this](const QString& error) {
                    verifying_ = false;
                    if (!error.isEmpty()) {
                        handlers_.failed(error);
                    }
                },
        });
}

void ListPageChecks::listCleared() {
    ++generation_;
    untagged_.clear();
}

void ListPageChecks::show(int generation, int row, journal::PageCheckRecord check) {
    if (generation != generation_) {
        return;
    }
    if (check.link == "script") {
        checkInBrowser(row, check);
    }
    results_->setCheck(row, std::move(check));
}

void ListPageChecks::checkInBrowser(int row, const journal::PageCheckRecord& check) {
    if (!BrowserCheck::available() || !loadBrowserCheck()) {
        return;
    }
    const auto pages = results_->pagesToCheck();
    const auto page = std::ranges::find_if(pages, [row](const auto& p) { return p.row == row; });
    if (page == pages.end()) {
        return;
    }
    if (browser_ == nullptr) {
        browser_ = new BrowserCheck(
            loadRunSettings().userAgent,
            [this](const BrowserCheck::Job& job, journal::PageCheckRecord drawn) {
                if (job.generation == generation_) {
                    keep(job.row, drawn);
                    results_->setCheck(job.row, std::move(drawn));
                }
            },
            this);
    }
    const RunSettings settings = loadRunSettings();
    browser_->add({.row = row,
                   .generation = generation_,
                   .page = page->page,
                   .domain = page->tag.domain.empty() ? domain_.get() : page->tag.domain,
                   .before = check,
                   .proxy = settings.proxy,
                   .proxyUrl = settings.proxyUrl});
}

void ListPageChecks::keep(int row, const journal::PageCheckRecord& check) {
    if (!journalFile_) {
        return;
    }
    const std::int64_t run = results_->tagOf(row).run;
    if (run == 0) {
        untagged_.emplace_back(row, check);
        return;
    }
    runOffUiThread<bool>(
        this,
        [file = *journalFile_, run, check](std::stop_token) {
            journal::Journal(file, journal::Journal::Access::Write).recordChecks(run, {&check, 1});
            return true;
        },
        [this](TaskResult<bool> kept) {
            if (!kept.value) {
                handlers_.notKept(kept.error);
            }
        });
}

}  // namespace linkcaster::ui
