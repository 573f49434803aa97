#include <gtest/gtest.h>

#include "formats/csv.h"
#include "formats/journal_tables.h"
#include "formats/json_lines.h"
#include "formats/markdown.h"

namespace linkcaster::formats {

using journal::JournalRow;
namespace {

JournalRow tricky() {
    JournalRow row;
    row.target = {2, 41, "http://a/?q=@#$@#$,\"x\"", "http://a/?q=x.cn,\"x\""};
    row.outcome.sequence = 2;
    row.outcome.address = "http://a/?q=x.cn,\"x\"";
    row.outcome.ok = false;
    row.outcome.reason = {ReasonCode::Other, {"line\nbreak | <b>"}, ""};
    row.outcome.reasonText = "line\nbreak | <b>";
    row.outcome.finalAddress = "http://a/?q=x.cn,\"x\"";
    row.outcome.elapsed = std::chrono::milliseconds(12);
    row.knownAt = "2024-05-01T08:30:00.250Z";
    return row;
}

TEST(Export, EveryFieldInEachFormat) {
    JournalRow nullTemplate;
    nullTemplate.target = {1, std::nullopt, std::nullopt, ""};
    nullTemplate.outcome.sequence = 1;
    nullTemplate.outcome.ok = true;
    nullTemplate.outcome.status = 200;
    nullTemplate.outcome.reason = {ReasonCode::Status, {"200"}, "ok"};
    nullTemplate.outcome.reasonText = "status 200";
    nullTemplate.knownAt = "2024-05-01T08:30:00.000Z";

    struct Case {
        const Format& format;
        std::string header;
        std::string first;
        std::string second;
    };
    const Case cases[] = {
        {kCsv,
         "seq,template_id,template,address,ok,status,reason_code,reason_args,reason_detail,"
         "reason,final_url,ms,known_at\r\n",
         "1,,,,true,200,status,\"[\"\"200\"\"]\",ok,status 200,,0,2024-05-01T08:30:00.000Z\r\n",
         "2,41,\"http://a/?q=@#$@#$,\"\"x\"\"\",\"http://a/?q=x.cn,\"\"x\"\"\",false,,other,"
         "\"[\"\"line\\nbreak | <b>\"\"]\",,\"line\nbreak | <b>\",\"http://a/?q=x.cn,\"\"x\"\"\","
         "12,2024-05-01T08:30:00.250Z\r\n"},
        {kJsonLines, "",
         "{\"seq\":1,\"template_id\":null,\"template\":null,\"address\":\"\",\"ok\":true,"
         "\"status\":200,\"reason_code\":\"status\",\"reason_args\":[\"200\"],"
         "\"reason_detail\":\"ok\",\"reason\":\"status 200\",\"final_url\":\"\",\"ms\":0,"
         "\"known_at\":\"2024-05-01T08:30:00.000Z\"}\n",
         "{\"seq\":2,\"template_id\":41,\"template\":\"http://a/?q=@#$@#$,\\\"x\\\"\","
         "\"address\":\"http://a/?q=x.cn,\\\"x\\\"\",\"ok\":false,\"status\":null,"
         "\"reason_code\":\"other\",\"reason_args\":[\"line\\nbreak | <b>\"],"
         "\"reason_detail\":\"\",\"reason\":\"line\\nbreak | <b>\","
         "\"final_url\":\"http://a/?q=x.cn,\\\"x\\\"\",\"ms\":12,"
         "\"known_at\":\"2024-05-01T08:30:00.250Z\"}\n"},
        {kMarkdown,
         "| seq | template\\_id | template | address | ok | status | reason\\_code | "
         "reason\\_args | reason\\_detail | reason | final\\_url | ms | known\\_at |\n"
         "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n",
         "| 1 |  |  |  | true | 200 | status | \\[\"200\"\\] | ok | status 200 |  | 0 | "
         "2024-05-01T08:30:00.000Z |\n",
         "| 2 | 41 | http://a/?q=@#$@#$,\"x\" | http://a/?q=x.cn,\"x\" | false |  | other | "
         "\\[\"line\\\\nbreak \\| &lt;b&gt;\"\\] |  | line<br>break \\| &lt;b&gt; | "
         "http://a/?q=x.cn,\"x\" | 12 | 2024-05-01T08:30:00.250Z |\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.name);
        EXPECT_EQ(runRowsHeader(c.format), c.header);
        EXPECT_EQ(runRowLine(c.format, nullTemplate), c.first);
        EXPECT_EQ(runRowLine(c.format, tricky()), c.second);
    }
}

}  // namespace
}  // namespace linkcaster::formats
