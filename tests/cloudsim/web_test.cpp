// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_fixture.h"

namespace corvel::cloudsim::test {
namespace {

// Requests the simulator's HTML pages and its configuration generator and judges them by HTTP
// status and by text found in the body. The fixture starts a fresh simulator for each test, so the
// form test can rely on its own passage being the newest.
class WebTest : public SimFixture {};

TEST_F(WebTest, PagesShowTheCarParkOfTheToken) {
    struct Case {
        const char* name;
        std::string target;
        int status;
        std::string contains;
    };
    const std::string lot = "parkinglotId=10086&token=tok-demo";
    // Refused pages are checked for their text as well as for 403, so an empty error page would
    // fail. A token that is valid for one car park must not show the cards of another.
    const std::vector<Case> cases = {
        {"manual entry", "/parkinglot/inoutinput?action=0&" + lot, 200, "东入口"},
        {"manual exit", "/parkinglot/inoutinput?action=1&" + lot, 200, "东出口"},
        {"monthly cards", "/parkinglot/monthcardlist?" + lot, 200, "张三"},
        {"passages", "/parkinglot/inoutlist?" + lot, 200, "京B65432"},
        {"assistant", "/parkinglot/ai?v=2.0&" + lot, 200, "<b class=\"remain\">10</b>"},
        {"portal", "/", 200, "智能停车云平台"},
        {"unknown token", "/parkinglot/inoutlist?parkinglotId=10086&token=x", 403, "重新登录"},
        {"another car park", "/parkinglot/monthcardlist?parkinglotId=20000&token=tok-demo", 403, "重新登录"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = get(c.target);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_NE(reply.body.find(c.contains), std::string::npos) << reply.body;
    }
}

TEST_F(WebTest, ManualEntryFormRecordsTheCarAndEscapesWhatItShows) {
    // Uses the client directly because the fixture's post sends another content type. The plate
    // decodes to <b>京M1.
    auto reply =
        client->Post("/parkinglot/inoutinput",
                     "token=tok-demo&parkinglotId=10086&action=0&sn=sn-in-1&plate=%3Cb%3E%E4%BA%ACM1",
                     "application/x-www-form-urlencoded");
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->body.find("&lt;b&gt;京M1"), std::string::npos) << reply->body;
    // Finding the escaped form is not enough: the page could still show the plate a second time as
    // raw markup.
    EXPECT_EQ(reply->body.find("<b>京M1"), std::string::npos);
    auto passages = sim->state()["parkinglots"][0]["passages"];
    // The plate is stored as it was typed; escaping belongs to the output, so the record must not
    // hold &lt;.
    EXPECT_EQ(passages.back()["plate"], "<b>京M1");
    EXPECT_EQ(passages.back()["manual"], true);
}

TEST_F(WebTest, ConfigurationGeneratorWritesOnlyCleanValues) {
    struct Case {
        const char* name;
        std::string query;
        int status;
        std::vector<std::string> lines;
    };
    // The refused cases change one thing each: a model that is not known, a %0A that would start a
    // second line port=1 in the file, a first octet of 300 where 255 is the limit, and a node that
    // is absent.
    const std::vector<Case> cases = {
        {"mqtt",
         "cfg=c5&sn=SN01&ip_addr=127.0.0.50&mqttenable=1&httpenable=0&servalue=19200&node=%E5%8C%97%E4%BA%AC",
         200,
         {"model=c5", "sn=SN01", "ip=127.0.0.50", "baudrate=19200", "[mqtt]\nenable=1", "node=北京"}},
        {"http",
         "cfg=r3&sn=SN02&ip_addr=127.0.0.51&mqttenable=0&httpenable=1&servalue=9600&node=x",
         200,
         {"[http]\nenable=1", "baudrate=9600"}},
        {"unknown model",
         "cfg=rm&sn=S&ip_addr=127.0.0.1&mqttenable=0&httpenable=1&servalue=9600&node=x",
         400,
         {}},
        {"line break in a value",
         "cfg=c3&sn=S%0Aport%3D1&ip_addr=127.0.0.1&mqttenable=0&httpenable=1&servalue=9600&node=x",
         400,
         {}},
        {"bad address",
         "cfg=c3&sn=S&ip_addr=300.1.1.1&mqttenable=0&httpenable=1&servalue=9600&node=x",
         400,
         {}},
        {"missing node", "cfg=c3&sn=S&ip_addr=127.0.0.1&mqttenable=0&httpenable=1&servalue=9600", 400, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = get("/camera/cfgcreate.php?" + c.query);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        // Refused cases list no lines, so for them the status is the whole check.
        for (const auto& line : c.lines) {
            // The added line end makes the match reach the end of the value, so baudrate=9600 does
            // not pass for 96000. An entry with a line break inside, such as the [mqtt] one, ties
            // enable=1 to its section.
            EXPECT_NE(reply.body.find(line + "\n"), std::string::npos) << line << " in\n" << reply.body;
        }
    }
}

} // namespace
} // namespace corvel::cloudsim::test
