#include "app/AppReport.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (auto p = text.find(piece); p != std::string::npos; p = text.find(piece, p + 1))
        ++n;
    return n;
}

TEST(ReportJson, EscapesTextsAndKeepsEveryRowOfALongList) {
    app::AppReport report;
    report.today = "2026-03-15";
    report.timeZone = "Europe/Prague";
    morvaines::ListSection section{20260401, "April \"26\"", {}};
    const std::string odd = "q\"b\\s\nn\rr\tt\x01\x1f\x7f \xC3\xA9";
    // Long enough to be written in several pieces.
    auto texts = std::make_shared<morvaines::TextStore>();
    for (int i = 0; i < 3000; ++i)
        section.rows.push_back({texts->add("id" + std::to_string(i)),
                                i == 1500 ? odd : texts->add("Row " + std::to_string(i)), 0, "Birthday today",
                                "Sunday, March 15", 19900315, 20260315, 0, 36});
    report.list.sections.push_back(std::move(section));
    report.list.texts.push_back(texts);
    report.notifications.push_back({"2026-03-16 10:00", "", 3});
    std::ostringstream out;
    app::writeJson(report, out);
    const std::string json = out.str();
    EXPECT_NE(json.find("{\"name\": \"q\\\"b\\\\s\\nn\\rr\\tt\\u0001\\u001f\x7f \xC3\xA9\", \"type\": 0, "
                        "\"details\": \"Birthday today\", \"dateText\": \"Sunday, March 15\", \"date\": 19900315, "
                        "\"sortDate\": 20260315, \"daysLeft\": 0, \"age\": 36, \"id\": \"id1500\"}"),
              std::string::npos);
    EXPECT_NE(json.find("{\"section\": 20260401, \"title\": \"April \\\"26\\\"\", \"rows\": ["), std::string::npos);
    EXPECT_EQ(occurrences(json, "{\"name\": "), 3000u);
    EXPECT_NE(json.find("\"id\": \"id2999\"}]}\n  ],\n  \"badge\": 0,"), std::string::npos);
    EXPECT_NE(json.find("{\"fireDate\": \"2026-03-16 10:00\", \"text\": \"\", \"badge\": 3}"), std::string::npos);
    EXPECT_EQ(json.substr(json.size() - 4), "0\n}\n");
}

} // namespace
