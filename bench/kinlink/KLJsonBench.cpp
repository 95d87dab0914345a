// The JSON codec on the two documents it meets: a friends-list answer of
// 5,000 friends and a 600 KB mixed document, beside RapidJSON (DOM),
// nlohmann/json and simdjson (DOM). Parse builds the library's own value
// model; write starts from an already parsed document.
#include "kinlink/src/JSON/KLJSON.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>
#include <string>

namespace {

const char* const kFirstNames[] = {"Jana", "Petr", "Eva",    "Tomáš", "Lucie",
                                   "Jiří", "Anna", "Ondřej", "Zoë",   "Luis"};
const char* const kLastNames[] = {"Nováková", "Svoboda", "Dvořák", "Černá",  "Procházka",
                                  "Kučera",   "O'Brien", "Müller", "García", "Smith"};

// {"data":[{"id":"...","first_name":...,"last_name":...,"name":...,"birthday":...},...],"paging":{...}}
std::string friendsAnswer(int count) {
    std::string s = "{\"data\":[";
    char buf[512];
    for (int i = 0; i < count; ++i) {
        const char* first = kFirstNames[i % 10];
        const char* last = kLastNames[(i / 10) % 10];
        int month = i % 12 + 1, day = i % 28 + 1;
        char birthday[16];
        if (i % 3 == 0)
            std::snprintf(birthday, sizeof birthday, "%02d/%02d", month, day);
        else
            std::snprintf(birthday, sizeof birthday, "%02d/%02d/%d", month, day, 1950 + i % 60);
        std::snprintf(buf, sizeof buf,
                      "%s{\"id\":\"%lld\",\"first_name\":\"%s\",\"last_name\":\"%s\",\"name\":\"%s %s\","
                      "\"birthday\":\"%s\"}",
                      i ? "," : "", 100000000000000000LL + i * 7919LL, first, last, first, last, birthday);
        s += buf;
    }
    s += "],\"paging\":{\"next\":\"https:\\/\\/graph.kinlink.example\\/me\\/"
         "friends?limit=5000&offset=5000\"}}";
    return s;
}

// Nested objects and arrays of every kind of value, about `bytes` long.
std::string mixedDocument(std::size_t bytes) {
    std::string s = "{\"events\":[";
    char buf[1024];
    for (int i = 0; s.size() < bytes; ++i) {
        std::snprintf(buf, sizeof buf,
                      "%s{\"event\":{\"_eventName\":\"screen_%d\",\"_logTime\":%d,\"_valueToSum\":%d.%02d,"
                      "\"implicit\":%s,\"note\":null,\"ratio\":%de-%d,"
                      "\"text\":\"Line one\\nline \\\"two\\\" \\u00e9t\\u00e9 \\ud83d\\ude00 "
                      "\\/path\",\"tags\":[\"a\",\"b%d\",\"Ř\"],"
                      "\"matrix\":[[%d,%d,%d],[-%d,0,%d.5],[]],\"nested\":{\"deeper\":{\"deepest\":{\"k\":["
                      "true,false,null]}}}},"
                      "\"isImplicit\":%s,\"count\":%d,\"uid\":1234567890123456789}",
                      i ? "," : "", i % 97, 1700000000 + i, i % 1000, i % 100, i % 2 ? "true" : "false",
                      i % 9 + 1, i % 5, i, i, i * 2, i * 3, i, i, i % 2 ? "false" : "true", i);
        s += buf;
    }
    s += "],\"numSkipped\":0,\"numAbandoned\":3}";
    return s;
}

const std::string& friends() {
    static const std::string s = friendsAnswer(5000);
    return s;
}
const std::string& mixed() {
    static const std::string s = mixedDocument(600 * 1024);
    return s;
}
const std::string& document(int which) {
    return which == 0 ? friends() : mixed();
}
const char* documentName(int which) {
    return which == 0 ? "friends5000" : "mixed600KB";
}

void BM_Parse_KLJSON(benchmark::State& state) {
    const std::string& text = document(static_cast<int>(state.range(0)));
    kinlink::KLJSON json;
    for (auto _ : state) {
        auto value = json.objectWithString(text);
        if (!value)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetLabel(documentName(static_cast<int>(state.range(0))));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Parse_RapidJSON(benchmark::State& state) {
    const std::string& text = document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(text.c_str(), text.size());
        if (doc.HasParseError())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc);
    }
    state.SetLabel(documentName(static_cast<int>(state.range(0))));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Parse_Nlohmann(benchmark::State& state) {
    const std::string& text = document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto doc = nlohmann::ordered_json::parse(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetLabel(documentName(static_cast<int>(state.range(0))));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Parse_Simdjson(benchmark::State& state) {
    const std::string& text = document(static_cast<int>(state.range(0)));
    simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element doc;
        if (parser.parse(padded).get(doc))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc);
    }
    state.SetLabel(documentName(static_cast<int>(state.range(0))));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Write_KLJSON(benchmark::State& state) {
    const std::string& text = document(static_cast<int>(state.range(0)));
    kinlink::KLJSON json;
    fnd::Value value = *json.objectWithString(text);
    for (auto _ : state) {
        auto out = json.stringWithObject(value);
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(documentName(static_cast<int>(state.range(0))));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Write_RapidJSON(benchmark::State& state) {
    const std::string& text = document(static_cast<int>(state.range(0)));
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        doc.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetLabel(documentName(static_cast<int>(state.range(0))));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Write_Nlohmann(benchmark::State& state) {
    const std::string& text = document(static_cast<int>(state.range(0)));
    auto doc = nlohmann::ordered_json::parse(text);
    for (auto _ : state) {
        std::string out = doc.dump();
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(documentName(static_cast<int>(state.range(0))));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Write_Simdjson(benchmark::State& state) {
    const std::string& text = document(static_cast<int>(state.range(0)));
    simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    simdjson::dom::element doc = parser.parse(padded).value();
    for (auto _ : state) {
        std::string out = simdjson::to_string(doc);
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(documentName(static_cast<int>(state.range(0))));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

} // namespace

BENCHMARK(BM_Parse_KLJSON)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Parse_RapidJSON)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Parse_Nlohmann)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Parse_Simdjson)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Write_KLJSON)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Write_RapidJSON)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Write_Nlohmann)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Write_Simdjson)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
