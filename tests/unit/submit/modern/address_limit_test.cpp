#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/link_database.h"
#include "db/template_query.h"
#include "run/run_options.h"
#include "submit/modern/modern_engine.h"
#include "submit/substitution.h"
#include "support/fixture_database.h"
#include "support/loopback_server.h"

namespace linkcaster {
namespace {

using ::testing::ElementsAre;

TEST(AddressLimit, SubstitutionRefusesPastTheLimitWithoutBuildingIt) {
    const std::string kept = "http://a/";
    const std::string fits(kMaxAddressBytes - kept.size(), 'd');
    EXPECT_EQ(substituteDomain(kept + "@#$@#$", fits).size(), kMaxAddressBytes);
    EXPECT_THROW(substituteDomain(kept + "@#$@#$", fits + "d"), AddressTooLong);
    EXPECT_THROW(substituteDomain(std::string(kMaxAddressBytes + 1, 'a'), ""), AddressTooLong);
    // A thousand placeholders and a 131,000-byte domain: 131 MB never made.
    std::string many;
    for (int i = 0; i < 1000; ++i) {
        many += "@#$@#$";
    }
    try {
        substituteDomain(many, std::string(131'000, 'd'));
        ADD_FAILURE() << "not refused";
    } catch (const AddressTooLong& e) {
        EXPECT_STREQ(
            e.what(),
            "the address is 131000000 bytes long, more than the 65536 an address may have");
        EXPECT_EQ(e.reason().code, ReasonCode::AddressTooLong);
    }
}

class LongDomainHost : public RunHost {
  public:
    std::vector<std::string> rows;
    std::string domain() override { return std::string(40'000, 'd'); }
    void appendRow(ResultRow row) override {
        rows.push_back(std::string(row.statusWord()) + " " + englishText(row.reason));
    }
    void setProgress(std::string) override {}
};

// Both runs refuse the row with the same words, and nothing reaches the server.
TEST(AddressLimit, BothRunsRefuseALongAddressBeforeSendingIt) {
    const testing::LoopbackServer server({{testing::ServerStep::readHead()}});
    testing::TempDir dir;
    testing::writeLinkDatabase(dir / "db1.mdb", {{1, server.url("/@#$@#$?again=@#$@#$")}});
    LinkDatabase db(dir / "db1.mdb");
    for (const EngineMode mode : {EngineMode::Exact, EngineMode::Modern}) {
        SCOPED_TRACE(std::string(engineModeName(mode)));
        RunSettings settings;
        settings.mode = mode;
        TemplateQuery query(db);
        LongDomainHost host;
        const RunResult result = runSubmission(query, host, {}, runOptionsFor(settings));
        ASSERT_EQ(result.end, RunEnd::Completed) << result.error;
        const std::string bytes = std::to_string(server.url("/?again=").size() + 80'000);
        EXPECT_THAT(host.rows, ElementsAre("失败 the address is " + bytes +
                                           " bytes long, more than the 65536 an address may have"));
    }
    EXPECT_EQ(server.connectionsAccepted(), 0u);
}

}  // namespace
}  // namespace linkcaster
