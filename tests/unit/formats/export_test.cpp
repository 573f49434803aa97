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

// The window's form: the class after ok, the reader's reason beside the stored code, Chinese
// headers where a header row is read by people, and a byte order mark only where one helps.
TEST(Export, TheWindowsForm) {
    const RunRowForm form{
        .headers = HeaderLanguage::Chinese,
        .withClass = true,
        .localReason = [](const JournalRow& r) { return "原因:" + r.outcome.reasonText; },
        .byteOrderMark = true,
    };
    JournalRow row = tricky();
    row.outcome.outcomeClass = OutcomeClass::Dead;
    EXPECT_EQ(runRowsHeader(kCsv, form),
              "\xEF\xBB\xBF序号,模板编号,模板,网址,成功,结果,状态码,原因代码,原因,原因参数,"
              "原因详情,原因(英文),最终网址,耗时(毫秒),记录时间\r\n");
    EXPECT_EQ(
        runRowLine(kCsv, row, form),
        "2,41,\"http://a/?q=@#$@#$,\"\"x\"\"\",\"http://a/?q=x.cn,\"\"x\"\"\",false,dead,,other,"
        "\"原因:line\nbreak | <b>\",\"[\"\"line\\nbreak | <b>\"\"]\",,\"line\nbreak | <b>\","
        "\"http://a/?q=x.cn,\"\"x\"\"\",12,2024-05-01T08:30:00.250Z\r\n");
    EXPECT_TRUE(runRowsHeader(kMarkdown, form).starts_with("| 序号 | 模板编号 |"));
    // JSON keeps its keys, and no byte order mark, which JSON forbids.
    EXPECT_EQ(runRowsHeader(kJsonLines, form), "");
    const std::string json = runRowLine(kJsonLines, row, form);
    EXPECT_NE(json.find("\"ok\":false,\"class\":\"dead\",\"status\":null,"), std::string::npos);
    EXPECT_NE(json.find("\"reason_code\":\"other\",\"reason_local\":\"原因:line\\nbreak"),
              std::string::npos);
    // A byte order mark alone changes nothing else of the tool's form.
    EXPECT_EQ(runRowsHeader(kCsv, {.byteOrderMark = true}),
              std::string(kUtf8ByteOrderMark) + runRowsHeader(kCsv));
    EXPECT_EQ(runRowLine(kCsv, row, {.byteOrderMark = true}), runRowLine(kCsv, row));
}

}  // namespace
}  // namespace linkcaster::formats
