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

TEST(AddressLimit, ARefusedAddressIsShownAsBuiltUpToItsBound) {
    std::string many;
    for (int i = 0; i < 1000; ++i) {
        many += "@#$@#$";
    }
    const struct {
        std::string domain;
        std::size_t shown;
    } cases[] = {
        {std::string(70, 'd'), 70'000},
        {std::string(1100, 'd'), kMaxShownAddressBytes},
        // 3 bytes a character: the bound falls inside one, which is left out whole.
        {[] {
             std::string text;
             for (int i = 0; i < 400; ++i) {
                 text += "域";
             }
             return text;
         }(),
         kMaxShownAddressBytes - 1},
    };
    for (const auto& c : cases) {
        try {
            substituteDomain(many, c.domain);
            ADD_FAILURE() << "not refused";
        } catch (const AddressTooLong& e) {
            EXPECT_EQ(e.address().size(), c.shown);
            std::string whole;
            for (int i = 0; i < 1000 && whole.size() < c.shown; ++i) {
                whole += c.domain;
            }
            EXPECT_EQ(e.address(), whole.substr(0, c.shown));
        }
    }
}

class LongDomainHost : public RunHost {
  public:
    std::vector<std::string> rows;
    std::vector<std::string> addresses;
    std::string domain() override { return std::string(40'000, 'd'); }
    void appendRow(ResultRow row) override {
        rows.push_back(std::string(row.statusWord()) + " " + englishText(row.reason));
        addresses.push_back(row.address);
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

// A refused row shows its own address, not the one before it; only a NULL template keeps that.
TEST(AddressLimit, BothRunsShowARefusedRowsOwnAddress) {
    const std::string before = "http://127.0.0.1:" + std::to_string(testing::refusedPort()) + "/";
    const std::string longOne = before + "a@#$@#$b@#$@#$";
    testing::TempDir dir;
    testing::writeLinkDatabase(dir / "db1.mdb",
                               {{4, before}, {3, longOne}, {2, std::nullopt}, {1, "xmlrpc@#$@#$"}});
    LinkDatabase db(dir / "db1.mdb");
    const std::string domain(40'000, 'd');
    const std::string built = before + "a" + domain + "b" + domain;
    for (const EngineMode mode : {EngineMode::Exact, EngineMode::Modern}) {
        SCOPED_TRACE(std::string(engineModeName(mode)));
        RunSettings settings;
        settings.mode = mode;
        TemplateQuery query(db);
        LongDomainHost host;
        ASSERT_EQ(runSubmission(query, host, {}, runOptionsFor(settings)).end, RunEnd::Completed);
        EXPECT_THAT(host.addresses, ElementsAre(before, built, built, "xmlrpc" + domain));
        EXPECT_THAT(host.rows[1], ::testing::HasSubstr("the address is " +
                                                       std::to_string(built.size()) + " bytes"));
    }
}

}  // namespace
}  // namespace linkcaster
