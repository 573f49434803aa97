#include "run/site_warnings.h"

#include "announce/indexnow.h"
#include "announce/registry.h"
#include "announce/site_check.h"
#include "db/link_table.h"
#include "db/template_query.h"

namespace linkcaster {

std::vector<IndexingBlock> indexingBlocks(const SiteReport& report, const announce::Site& site) {
    const auto answered = [](const SiteFetch& fetch) {
        return fetch.status && *fetch.status >= 200 && *fetch.status <= 299;
    };
    std::vector<IndexingBlock> blocks;
    if (answered(report.robots) && announce::robotsDisallowsAll(report.robots.body)) {
        blocks.push_back(IndexingBlock::RobotsDisallowAll);
    }
    if (report.answered() &&
        (report.home.noindexHeader || announce::pageSaysNoindex(report.home.body))) {
        blocks.push_back(IndexingBlock::PageNoindex);
    }
    // A key file that cannot be fetched says nothing of the key; one that answers must hold it.
    if (report.keyFile && report.keyFile->status &&
        (!answered(*report.keyFile) ||
         !announce::keyFileMatches(report.keyFile->body, site.indexNowKey))) {
        blocks.push_back(IndexingBlock::KeyMismatch);
    }
    return blocks;
}

std::string_view englishText(IndexingBlock block) {
    switch (block) {
        case IndexingBlock::RobotsDisallowAll:
            return "robots.txt disallows everything for all agents";
        case IndexingBlock::PageNoindex:
            return "the page says noindex";
        case IndexingBlock::KeyMismatch:
            return "the key file does not hold the IndexNow key";
    }
    return {};
}

bool hasAnnounceTemplates(LinkDatabase& database) {
    TemplateQuery query(database);
    query.setText(kTemplateQueryText);
    query.open();
    for (; !query.eof(); query.next()) {
        const auto text = query.value(kLinkTemplateColumn);
        if (text && !announce::parseTarget(*text).isGet()) {
            return true;
        }
    }
    return false;
}

}  // namespace linkcaster
