#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/JSON.h"
#include "platform/foundation/PropertyList.h"

namespace propertylisttest {

using namespace platform;

namespace {

TEST(PlistValue, StrictTypedAccessTable) {
    struct Row {
        PlistValue value;
        PlistKind kind;
    };
    const Row rows[] = {
        {PlistValue(true), PlistKind::boolean},
        {PlistValue(7), PlistKind::integer},
        {PlistValue(0.12), PlistKind::real},
        {PlistValue("text"), PlistKind::string},
        {PlistValue(Data{1, 2}), PlistKind::data},
        {PlistValue(Date{5}), PlistKind::date},
        {PlistValue(PlistArray{PlistValue(1)}), PlistKind::array},
        {PlistValue(PlistDictionary{{"k", PlistValue(1)}}), PlistKind::dictionary},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(plistKindName(row.kind));
        const auto& v = row.value;
        EXPECT_EQ(v.kind(), row.kind);
        // Exactly the accessor of its own kind answers.
        EXPECT_EQ(v.asBool().has_value(), row.kind == PlistKind::boolean);
        EXPECT_EQ(v.asInt().has_value(), row.kind == PlistKind::integer);
        EXPECT_EQ(v.asDouble().has_value(), row.kind == PlistKind::real);
        EXPECT_EQ(v.asString().has_value(), row.kind == PlistKind::string);
        EXPECT_EQ(v.asData().has_value(), row.kind == PlistKind::data);
        EXPECT_EQ(v.asDate().has_value(), row.kind == PlistKind::date);
        EXPECT_EQ(v.asArray().has_value(), row.kind == PlistKind::array);
        EXPECT_EQ(v.asDictionary().has_value(), row.kind == PlistKind::dictionary);
        EXPECT_EQ(v.asNumber().has_value(), row.kind == PlistKind::integer || row.kind == PlistKind::real);
    }
    // The usual confusions stay apart.
    EXPECT_FALSE(PlistValue(1).asBool());
    EXPECT_FALSE(PlistValue(true).asInt());
    EXPECT_FALSE(PlistValue("true").asBool());
    EXPECT_NE(PlistValue(1), PlistValue(1.0));
    EXPECT_EQ(PlistValue(1).asNumber(), 1.0);
    // const char* must not silently become a bool.
    EXPECT_EQ(PlistValue("x").kind(), PlistKind::string);
}

TEST(PlistValue, StringArrayNeedsEveryElementAString) {
    EXPECT_EQ(PlistValue::strings({"a", "b"}).asStringArray(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(PlistValue(PlistArray{}).asStringArray(), std::vector<std::string>{});
    EXPECT_FALSE(PlistValue(PlistArray{PlistValue("a"), PlistValue(1)}).asStringArray());
    EXPECT_FALSE(PlistValue("a").asStringArray());
}

TEST(PlistValue, Depth) {
    EXPECT_EQ(PlistValue(1).depth(), 0);
    EXPECT_EQ(PlistValue(PlistArray{}).depth(), 1);
    EXPECT_EQ(PlistValue(PlistArray{PlistValue(PlistDictionary{{"k", PlistValue(PlistArray{})}})}).depth(), 3);
}

PlistDictionary everyKind() {
    return PlistDictionary{
        {"bool", PlistValue(false)},
        {"int", PlistValue(-9007199254740993LL)},
        {"bigInt", PlistValue(INT64_MAX)},
        {"wholeReal", PlistValue(2.0)},
        {"real", PlistValue(0.12)},
        {"tinyReal", PlistValue(1e-300)},
        {"inf", PlistValue(HUGE_VAL)},
        {"negInf", PlistValue(-HUGE_VAL)},
        {"string", PlistValue("h\xC3\xA9 \"quoted\" / slash")},
        {"empty", PlistValue("")},
        {"data", PlistValue(Data{0, 255, 10})},
        {"emptyData", PlistValue(Data{})},
        {"date", PlistValue(Date{1715000000.125})},
        {"array", PlistValue(PlistArray{PlistValue(1), PlistValue("two"), PlistValue(3.0)})},
        {"$dollar", PlistValue("key starting with a dollar")},
        {"$real", PlistValue(1)},
        {"nested", PlistValue(PlistDictionary{{"$data", PlistValue("not data")}, {"d", PlistValue(Date{0})}})},
    };
}

TEST(PlistValue, TypedJSONRoundTripsEveryKindThroughAnyWriter) {
    auto dict = everyKind();
    auto json = PlistValue::toTypedJSON(dict);
    // Our writer turns 2.0 into "2" by default; the typed form must survive that.
    for (bool wholeAsInt : {true, false}) {
        json::WriteOptions o;
        o.wholeRealsAsIntegers = wholeAsInt;
        auto text = json::write(json, o);
        auto parsed = json::parse(text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(PlistValue::dictionaryFromTypedJSON(*parsed), dict) << text;
    }
    // And through nlohmann's own dump.
    EXPECT_EQ(PlistValue::dictionaryFromTypedJSON(*json::parse(json.dump())), dict);

    auto nan = PlistValue::fromTypedJSON(PlistValue(std::nan("")).toTypedJSON());
    ASSERT_TRUE(nan.asDouble());
    EXPECT_TRUE(std::isnan(*nan.asDouble()));
}

TEST(PlistValue, TypedJSONShapes) {
    EXPECT_EQ(PlistValue(0.5).toTypedJSON().dump(), "0.5");
    EXPECT_EQ(PlistValue(2.0).toTypedJSON().dump(), R"({"$real":2.0})");
    EXPECT_EQ(PlistValue(3).toTypedJSON().dump(), "3");
    EXPECT_EQ(PlistValue(Data{'h', 'i'}).toTypedJSON().dump(), R"({"$data":"aGk="})");
    EXPECT_EQ(PlistValue(Date{12}).toTypedJSON().dump(), R"({"$date":12.0})");
    EXPECT_EQ(PlistValue(PlistDictionary{{"$k", PlistValue(1)}}).toTypedJSON().dump(), R"({"$$k":1})");
    // A real written by hand as "2.0" stays a real.
    EXPECT_EQ(PlistValue::fromTypedJSON(*json::parse("2.0")).kind(), PlistKind::real);
    EXPECT_EQ(PlistValue::fromTypedJSON(*json::parse("2")).kind(), PlistKind::integer);
}

TEST(PlistValue, TypedJSONRejectsWhatItCannotRepresent) {
    for (const char* bad : {"null", R"({"$data":5})", R"({"$data":"!!"})", R"({"$date":"x"})",
                            R"({"$real":"big"})", R"({"$foo":1})", R"({"$data":"AA==","x":1})",
                            "18446744073709551615", "[1,null]", R"({"a":{"$date":null}})"}) {
        SCOPED_TRACE(bad);
        auto j = json::parse(bad);
        ASSERT_TRUE(j);
        EXPECT_THROW(PlistValue::fromTypedJSON(*j), PlistDecodeError);
    }
    EXPECT_THROW(PlistValue::dictionaryFromTypedJSON(*json::parse("[1]")), PlistDecodeError);
    EXPECT_THROW(PlistValue::dictionaryFromTypedJSON(*json::parse(R"({"$data":"AA=="})")), PlistDecodeError);
}

TEST(PlistValue, PlainJSON) {
    auto j = json::parse(R"({"a":1,"b":2.5,"c":[true,"x"],"d":{"e":18446744073709551615}})");
    auto v = PlistValue::fromPlainJSON(*j);
    ASSERT_TRUE(v);
    auto d = *v->asDictionary();
    EXPECT_EQ(d["a"], PlistValue(1));
    EXPECT_EQ(d["b"], PlistValue(2.5));
    EXPECT_EQ(d["c"], PlistValue(PlistArray{PlistValue(true), PlistValue("x")}));
    EXPECT_EQ(d["d"].asDictionary()->at("e").kind(), PlistKind::real);
    EXPECT_FALSE(PlistValue::fromPlainJSON(*json::parse(R"({"a":[null]})")));
    EXPECT_EQ(PlistValue(Data{'h', 'i'}).toPlainJSON(), "aGk=");
    EXPECT_TRUE(PlistValue(HUGE_VAL).toPlainJSON().is_null());
}

TEST(PlistValue, DictionaryHelpersAreStrict) {
    PlistDictionary d{{"n", PlistValue(1)}, {"s", PlistValue("x")}};
    EXPECT_EQ(plistInt(d, "n"), 1);
    EXPECT_FALSE(plistDouble(d, "n"));
    EXPECT_FALSE(plistString(d, "n"));
    EXPECT_EQ(plistString(d, "s"), "x");
    EXPECT_FALSE(plistBool(d, "missing"));
    EXPECT_EQ(plistFind(d, "missing"), nullptr);
}

}  // namespace

}  // namespace propertylisttest
