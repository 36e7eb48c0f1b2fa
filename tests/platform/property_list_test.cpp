/*
 * Checks that property lists in binary and XML form are read into one value type and that damaged
 * or excessive input gives an empty result; ISO dates and preference files get the same treatment.
 * Binary input comes from BplistWriter, whose calls add objects and hand back references:
 * containers are built from references, and finish() turns the whole into file bytes around a
 * chosen top object. XML input is written out as text. The parameterized tables hold the many
 * small refusals. Tests in the PlistFiles fixture work on real files below Paths::home() and have
 * to remove what they write.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/AppPreferences.h"
#include "platform/IsoDate.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "tests/support/ParamName.h"
#include "tests/support/PlistBytes.h"

namespace qvn {
namespace {

using test::BplistWriter;
using PL = PropertyList;

// Copies by length and not up to a terminator, so NUL bytes survive.
PL::Data bytes(const std::string& s) { return PL::Data(s.begin(), s.end()); }

// ---------------------------------------------------------------------------------------------
// Binary form

TEST(BinaryPlist, ReadsEveryType) {
  BplistWriter w;
  auto kArr = w.ascii("arr"), kData = w.ascii("data"), kDate = w.ascii("date"), kFalse = w.ascii("no"),
       kInt = w.ascii("int"), kNeg = w.ascii("neg"), kReal = w.ascii("real"), kStr = w.ascii("str"),
       kTrue = w.ascii("yes"), kUid = w.ascii("uid"), kU16 = w.ascii("u16"), kSmall = w.ascii("small"),
       kLong = w.ascii("long"), kSet = w.ascii("set");
  auto one = w.smallInteger(1), two = w.smallInteger(2);
  auto arr = w.array({one, two});
  auto set = w.set({two});
  // A marker byte has room for lengths up to 14, so 300 must be stored as a separate integer, and
  // one byte is too small for it.
  std::string longText(300, 'x');
  // The data value is given an explicit length because it begins with NUL. The UTF-16 value puts a
  // plain letter, a surrogate pair and a lone high surrogate before the x, so one string covers
  // the ordinary, the paired and the broken case.
  auto top = w.dict({{kArr, arr},
                     {kData, w.data(std::string("\x00\x01\xFF", 3))},
                     {kDate, w.date(-1.5)},
                     {kFalse, w.boolean(false)},
                     {kInt, w.integer(1234567890123)},
                     {kNeg, w.integer(-7)},
                     {kReal, w.real(2.25)},
                     {kStr, w.ascii("caf\xE9")},  // Latin-1 in the one-byte form
                     {kTrue, w.boolean(true)},
                     {kUid, w.uid(0x1234, 2)},
                     {kU16, w.utf16(u"\u00e9\U0001F600\xD800x")},
                     {kSmall, one},
                     {kLong, w.ascii(longText)},
                     {kSet, set}});
  auto pl = PL::parse(w.finish(top));
  ASSERT_TRUE(pl);
  ASSERT_TRUE(pl->dict());
  EXPECT_EQ(pl->dict()->size(), 14u);
  EXPECT_EQ(*pl->get("arr"), PL(PL::Array{PL(1), PL(2)}));
  EXPECT_EQ(*pl->get("data")->data(), bytes(std::string("\x00\x01\xFF", 3)));
  // Dates count seconds from the start of 2001, so -1.5 lies before that moment and shows that
  // sign and fraction are kept.
  EXPECT_EQ(pl->get("date")->date()->seconds, -1.5);
  EXPECT_FALSE(*pl->get("no")->boolean());
  EXPECT_TRUE(*pl->get("yes")->boolean());
  EXPECT_EQ(*pl->get("int")->integer(), 1234567890123);
  EXPECT_EQ(*pl->get("neg")->integer(), -7);
  EXPECT_EQ(*pl->get("real")->real(), 2.25);
  EXPECT_EQ(*pl->get("str")->string(), "caf\xC3\xA9");
  EXPECT_EQ(pl->get("uid")->uid()->index, 0x1234u);
  // U+00E9 gives C3 A9, the surrogate pair gives one four-byte sequence, and the lone D800 gives
  // EF BF BD, the replacement character U+FFFD. The x is still read, so a broken unit costs only
  // itself.
  EXPECT_EQ(*pl->get("u16")->string(), "\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDx");
  EXPECT_EQ(*pl->get("small")->integer(), 1);
  EXPECT_EQ(*pl->get("long")->string(), longText);
  // A set has no type of its own in the result: it equals an array with the same element.
  EXPECT_EQ(*pl->get("set"), PL(PL::Array{PL(2)}));
  EXPECT_EQ(pl->get("missing"), nullptr);
}

TEST(BinaryPlist, RepeatedKeyKeepsLastValueAtFirstPlace) {
  BplistWriter w;
  auto a = w.ascii("a"), b = w.ascii("b");
  // The pairs a=1, b=2, a=3 must become a=3, b=2: the later value goes into the slot of the first
  // a, which leaves two entries.
  auto top = w.dict({{a, w.smallInteger(1)}, {b, w.smallInteger(2)}, {a, w.smallInteger(3)}});
  auto pl = PL::parse(w.finish(top));
  ASSERT_TRUE(pl && pl->dict());
  ASSERT_EQ(pl->dict()->size(), 2u);
  EXPECT_EQ((*pl->dict())[0].first, "a");
  EXPECT_EQ(*(*pl->dict())[0].second.integer(), 3);
}

TEST(BinaryPlist, WideReferencesAndOffsets) {
  BplistWriter w;
  std::vector<BplistWriter::Ref> refs;
  // The cast wraps at 256, so element 299 holds 43. With 300 integers and the array, object
  // indexes run up to 300, more than a one-byte reference can name.
  for (int i = 0; i < 300; ++i) refs.push_back(w.smallInteger(static_cast<std::uint8_t>(i)));
  auto top = w.array(refs);
  auto pl = PL::parse(w.finish(top, 2, 4));
  ASSERT_TRUE(pl && pl->array());
  ASSERT_EQ(pl->array()->size(), 300u);
  EXPECT_EQ(*(*pl->array())[299].integer(), 299 % 256);
}

TEST(BinaryPlist, SharedLeavesAreRead) {
  // Writers share equal strings and numbers between containers.
  BplistWriter w;
  auto s = w.ascii("same");
  // One object is used twice inside an array and once outside it. Such repeats must not be
  // mistaken for the loops that ContainerInsideItselfIsRefused rejects.
  auto inner = w.array({s, s});
  auto top = w.array({inner, s});
  auto pl = PL::parse(w.finish(top));
  ASSERT_TRUE(pl);
  EXPECT_EQ(*pl, PL(PL::Array{PL(PL::Array{PL("same"), PL("same")}), PL("same")}));
}

// One valid file, damaged in one way per case.
struct Damage {
  const char* name;
  // Edits the bytes in place. A plain function pointer is enough because the lambdas in the table
  // capture nothing.
  void (*apply)(std::string& file);
};

// Builds a dictionary whose one key leads to an array of a string, data and an integer. That makes
// six objects: the key is 0, the three elements follow, the array is 4 and the dictionary 5. The
// damage cases rely on this count and on finding these bytes, so a change of content means
// revisiting their numbers.
std::string sampleBinary() {
  BplistWriter w;
  auto k = w.ascii("key");
  auto arr = w.array({w.ascii("a"), w.data("xyz"), w.integer(5)});
  return w.finish(w.dict({{k, arr}}));
}

// Trailer fields, counted from the end of the file.
void setTrailer(std::string& f, std::size_t fromEnd, std::uint64_t v, std::size_t n) {
  // Overwrites n bytes with n others, so the file keeps its length. The size of an offset sits at
  // 26, that of a reference at 25, the object count at 24, the top object at 16 and the table
  // offset at 8.
  f.replace(f.size() - fromEnd, n, BplistWriter::be(v, n));
}

class BinaryDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(BinaryDamage, GivesNothing) {
  std::string f = sampleBinary();
  // The untouched file has to parse first; otherwise a refusal below would say nothing about the
  // damage.
  ASSERT_TRUE(PL::parseBinary(f));
  GetParam().apply(f);
  EXPECT_FALSE(PL::parseBinary(f));
  EXPECT_FALSE(PL::parse(f));
}

// The extreme numbers aim at sums that wrap. A table offset of 2^64 - 4 plus six one-byte entries
// comes to 2, and a count of 2^64 - 1 added to the real table offset lands one below it, so a
// plain sum compared with the file size would pass.
INSTANTIATE_TEST_SUITE_P(
    Table, BinaryDamage,
    ::testing::Values(
        Damage{"WrongMagic", [](std::string& f) { f[7] = '1'; }},
        Damage{"OffsetSizeZero", [](std::string& f) { setTrailer(f, 26, 0, 1); }},
        Damage{"OffsetSizeNine", [](std::string& f) { setTrailer(f, 26, 9, 1); }},
        Damage{"RefSizeZero", [](std::string& f) { setTrailer(f, 25, 0, 1); }},
        Damage{"NoObjects", [](std::string& f) { setTrailer(f, 24, 0, 8); }},
        Damage{"HugeObjectCount", [](std::string& f) { setTrailer(f, 24, ~0ull, 8); }},
        Damage{"TopOutOfRange", [](std::string& f) { setTrailer(f, 16, 7, 8); }},
        Damage{"TableBeyondEnd", [](std::string& f) { setTrailer(f, 8, f.size(), 8); }},
        Damage{"TableInHeader", [](std::string& f) { setTrailer(f, 8, 2, 8); }},
        Damage{"HugeTableOffset", [](std::string& f) { setTrailer(f, 8, ~0ull - 3, 8); }},
        Damage{"ObjectOffsetIntoTable",
               [](std::string& f) {
                 // Object 0 is sent to the first byte of the offset table. That is still inside
                 // the file, so offsets must be checked against the start of the table and not
                 // just the file size.
                 std::size_t table = f.size() - 32 - 6;  // six objects, one-byte offsets
                 f[table] = static_cast<char>(table);
               }},
        Damage{"ObjectOffsetInHeader", [](std::string& f) { f[f.size() - 32 - 6] = 3; }},
        Damage{"ReferenceOutOfRange",
               [](std::string& f) {
                 // A3 marks the array of three, and the byte after it is its first reference.
                 // Valid references are 0 to 5, so 9 names no object.
                 std::size_t arr = f.find('\xA3');
                 f[arr + 1] = 9;
               }},
        Damage{"LengthBeyondData",
               [](std::string& f) {
                 f[f.find('\xD1')] = '\xDE';  // fourteen pairs of references, two bytes left
               }},
        Damage{"ExtendedLengthHuge",
               [](std::string& f) {
                 // 4F says that the length follows as an integer, and 13 gives that integer eight
                 // bytes: 7F FF and the six that happen to come next. The result is close to 2^63.
                 std::size_t d = f.find("Cxyz");
                 f.replace(d, 4, std::string("\x4F\x13\x7F\xFF", 4));
               }},
        Damage{"NullObject", [](std::string& f) { f[f.find("Cxyz")] = 0; }},
        Damage{"UnknownMarker", [](std::string& f) { f[f.find("Cxyz")] = '\x70'; }},
        Damage{"KeyNotString",
               [](std::string& f) {
                 // The replacement is as long as the original, so later objects stay where the
                 // offset table says they are.
                 std::size_t k = f.find("Skey");
                 f.replace(k, 4, std::string("\x10\x01\x00\x00", 4));
               }},
        Damage{"CutShort", [](std::string& f) { f.resize(40); }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(BinaryPlist, EveryPrefixAndEveryByteFlipIsSafe) {
  const std::string f = sampleBinary();
  // A shorter file has other bytes where the 32-byte trailer belongs, or too few for one.
  for (std::size_t n = 0; n < f.size(); ++n) EXPECT_FALSE(PL::parseBinary(f.substr(0, n))) << n;
  for (std::size_t i = 8; i < f.size(); ++i)
    for (int v : {0x00, 0x0F, 0x7F, 0x80, 0xFF}) {
      // Some of these values equal the byte already there or only change a letter of a string, so
      // the copy can still be a valid file and no result can be required.
      std::string g = f;
      g[i] = static_cast<char>(v);
      (void)PL::parseBinary(g);  // must not crash or leak; any outcome is fine
    }
}

TEST(BinaryPlist, ContainerInsideItselfIsRefused) {
  BplistWriter w;
  // A reference exists only once its object does, so a loop cannot be built directly: a starts
  // empty, b takes it in, and setRefs() then points a back at b.
  auto a = w.array({});
  auto b = w.array({a});
  w.setRefs(a, {b});
  EXPECT_FALSE(PL::parseBinary(w.finish(a)));

  BplistWriter d;
  auto key = d.ascii("k");
  // The value begins as a second use of the key to hold its place. Keys come before values in the
  // reference list, so replacing the second reference makes the dictionary its own value.
  auto self = d.dict({{key, key}});
  d.setRefs(self, {key, self});
  EXPECT_FALSE(PL::parseBinary(d.finish(self)));
}

TEST(BinaryPlist, DepthLimit) {
  for (int levels : {PL::kMaxDepth - 1, PL::kMaxDepth + 5}) {
    BplistWriter w;
    auto cur = w.array({});
    for (int i = 0; i < levels; ++i) cur = w.array({cur});
    // cur starts as one array and gains one per round, so kMaxDepth - 1 rounds nest exactly
    // kMaxDepth arrays, which must still be accepted.
    EXPECT_EQ(PL::parseBinary(w.finish(cur)).has_value(), levels < PL::kMaxDepth) << levels;
  }
}

TEST(BinaryPlist, SharedContainersCannotBlowUp) {
  // Each level names the one below twice: 2^60 values from a few hundred bytes.
  BplistWriter w;
  auto cur = w.array({w.ascii("leaf")});
  // No array here contains itself, so a check for loops alone would not stop the expansion.
  for (int i = 0; i < 60; ++i) cur = w.array({cur, cur});
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(PL::parseBinary(w.finish(cur)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// ---------------------------------------------------------------------------------------------
// XML form

const char* kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

TEST(XmlPlist, ReadsEveryType) {
  // Character references count in ordinary text but not inside CDATA, numbers may have spaces
  // around them, and base64 may be broken over several lines.
  std::string xml = std::string(kXmlHead) +
                    "<plist version=\"1.0\">\n<dict>\n"
                    "  <key>str</key><string>a &amp; b &lt;c&gt; &#233;&#x1F600; <![CDATA[<raw>&amp;]]></string>\n"
                    "  <key>int</key><integer> -42 </integer>\n"
                    "  <key>big</key><integer>9223372036854775807</integer>\n"
                    "  <key>hex</key><integer>0x10</integer>\n"
                    "  <key>real</key><real>2.5e3</real>\n"
                    "  <key>yes</key><true/>\n"
                    "  <key>no</key><false/>\n"
                    "  <key>data</key><data>\n  AAH/\n  eHl6\n</data>\n"
                    "  <key>date</key><date>2001-01-01T00:01:00Z</date>\n"
                    "  <!-- a comment -->\n"
                    "  <key>arr</key><array><string/><array/><dict/></array>\n"
                    "  <key>empty</key><string></string>\n"
                    "</dict>\n</plist>\n";
  auto pl = PL::parse(xml);
  ASSERT_TRUE(pl);
  EXPECT_EQ(*pl->get("str")->string(), "a & b <c> \xC3\xA9\xF0\x9F\x98\x80 <raw>&amp;");
  EXPECT_EQ(*pl->get("int")->integer(), -42);
  EXPECT_EQ(*pl->get("big")->integer(), INT64_MAX);
  EXPECT_EQ(*pl->get("hex")->integer(), 16);
  EXPECT_EQ(*pl->get("real")->real(), 2500.0);
  EXPECT_TRUE(*pl->get("yes")->boolean());
  EXPECT_FALSE(*pl->get("no")->boolean());
  // AAH/ decodes to 00 01 FF and eHl6 to xyz; the breaks and indents around them count for
  // nothing.
  EXPECT_EQ(*pl->get("data")->data(), bytes(std::string("\x00\x01\xFFxyz", 6)));
  EXPECT_EQ(pl->get("date")->date()->seconds, 60.0);
  EXPECT_EQ(*pl->get("arr"), PL(PL::Array{PL(""), PL(PL::Array{}), PL(PL::Dict{})}));
  EXPECT_EQ(*pl->get("empty")->string(), "");
}

struct XmlCase {
  const char* name;
  const char* body;  // inside <plist>
  bool ok;
};

class XmlCases : public ::testing::TestWithParam<XmlCase> {};

TEST_P(XmlCases, ParsesOrRefuses) {
  // The head and the plist element are complete, so the body alone decides the outcome. An
  // unclosed string meets the wrong end tag, and an unclosed comment swallows it.
  std::string xml = std::string(kXmlHead) + "<plist version=\"1.0\">" + GetParam().body + "</plist>";
  EXPECT_EQ(PL::parseXml(xml).has_value(), GetParam().ok) << xml;
}

// Twenty nines exceed even an unsigned 64-bit integer. AttributeWithAngle is accepted because its
// > stands inside quotes and must not end the tag.
INSTANTIATE_TEST_SUITE_P(
    Table, XmlCases,
    ::testing::Values(XmlCase{"PlainString", "<string>x</string>", true},
                      XmlCase{"EmptyPlist", "", false},
                      XmlCase{"TwoValues", "<string>x</string><string>y</string>", false},
                      XmlCase{"UnclosedString", "<string>x", false},
                      XmlCase{"MismatchedClose", "<string>x</strong>", false},
                      XmlCase{"ElementInString", "<string>a<b/>c</string>", false},
                      XmlCase{"UnknownElement", "<thing/>", false},
                      XmlCase{"UnknownEntity", "<string>&nbsp;</string>", false},
                      XmlCase{"NulCharacterReference", "<string>&#0;</string>", false},
                      XmlCase{"SurrogateReference", "<string>&#xD800;</string>", false},
                      XmlCase{"BadBase64", "<data>ab$d</data>", false},
                      XmlCase{"BadDate", "<date>2024-02-30T00:00:00Z</date>", false},
                      XmlCase{"BadInteger", "<integer>12a</integer>", false},
                      XmlCase{"EmptyInteger", "<integer></integer>", false},
                      XmlCase{"IntegerOverflow", "<integer>99999999999999999999</integer>", false},
                      XmlCase{"BadReal", "<real>1.2.3</real>", false},
                      XmlCase{"TrueWithText", "<true>yes</true>", false},
                      XmlCase{"DictValueWithoutKey", "<dict><string>x</string></dict>", false},
                      XmlCase{"DictKeyWithoutValue", "<dict><key>k</key></dict>", false},
                      XmlCase{"UnclosedComment", "<!-- <string>x</string>", false},
                      XmlCase{"AttributeWithAngle", "<dict x='a>b'><key>k</key><true/></dict>", true}),
    [](const ::testing::TestParamInfo<XmlCase>& info) { return std::string(info.param.name); });

TEST(XmlPlist, ArchiveReferences) {
  auto pl = PL::parseXml(
      "<plist><array><dict><key>CF$UID</key><integer>7</integer></dict>"
      "<dict><key>CF$UID</key><integer>-1</integer></dict>"
      "<dict><key>CF$UID</key><string>7</string></dict>"
      "<dict><key>CF$UID</key><integer>7</integer><key>x</key><true/></dict></array></plist>");
  ASSERT_TRUE(pl && pl->array());
  const PL::Array& a = *pl->array();
  // Only a dictionary whose single entry is CF$UID with a non-negative integer becomes a
  // reference. A negative number, a string or a second key leaves it a dictionary.
  EXPECT_EQ(a[0], PL(PL::Uid{7}));
  for (std::size_t i = 1; i < a.size(); ++i) EXPECT_TRUE(a[i].dict()) << i;  // not references
}

TEST(XmlPlist, DepthLimit) {
  for (int levels : {PL::kMaxDepth - 2, PL::kMaxDepth + 5}) {
    std::string xml = "<plist>";
    // Here the count is the whole depth, without the extra innermost array of the binary test.
    for (int i = 0; i < levels; ++i) xml += "<array>";
    for (int i = 0; i < levels; ++i) xml += "</array>";
    xml += "</plist>";
    EXPECT_EQ(PL::parseXml(xml).has_value(), levels < PL::kMaxDepth) << levels;
  }
}

TEST(XmlPlist, EveryPrefixIsSafe) {
  std::string xml = std::string(kXmlHead) +
                    "<plist><dict><key>a</key><array><string>x&amp;y</string><data>eHl6</data>"
                    "<integer>1</integer></array></dict></plist>";
  ASSERT_TRUE(PL::parseXml(xml));
  for (std::size_t n = 0; n + 1 < xml.size(); ++n) {
    EXPECT_FALSE(PL::parseXml(xml.substr(0, n))) << n;
  }
}

// ---------------------------------------------------------------------------------------------
// Dates

struct DateCase {
  const char* text;
  std::optional<double> seconds;  // since 1970
};

class IsoDates : public ::testing::TestWithParam<DateCase> {};

// Exact comparison works because the expected values, including the one ending in .25, are exact
// as doubles.
TEST_P(IsoDates, Parse) { EXPECT_EQ(IsoDate::parse(GetParam().text), GetParam().seconds) << GetParam().text; }

// An offset is subtracted to reach UTC: 01:30 at +0130 is midnight, while midnight at -05:00 is
// 18000 seconds later than midnight UTC. A date alone means midnight, but a time without seconds
// is refused.
INSTANTIATE_TEST_SUITE_P(Table, IsoDates,
                         ::testing::Values(DateCase{"1970-01-01T00:00:00Z", 0.0},
                                           DateCase{"2001-01-01T00:00:00Z", IsoDate::kSince1970To2001},
                                           DateCase{"2024-02-29T12:00:00Z", 1709208000.0},
                                           DateCase{"1969-12-31T23:59:59Z", -1.0},
                                           DateCase{"2024-01-01T00:00:00.25Z", 1704067200.25},
                                           DateCase{"2024-01-01T01:30:00+0130", 1704067200.0},
                                           DateCase{"2024-01-01T00:00:00-05:00", 1704085200.0},
                                           DateCase{" 2024-01-01 ", 1704067200.0},
                                           DateCase{"2023-02-29T00:00:00Z", std::nullopt},
                                           DateCase{"2024-13-01T00:00:00Z", std::nullopt},
                                           DateCase{"2024-01-01T24:00:00Z", std::nullopt},
                                           DateCase{"2024-01-01T00:00:00.Z", std::nullopt},
                                           DateCase{"2024-01-01T00:00:00Zjunk", std::nullopt},
                                           DateCase{"2024-01-01T00:00", std::nullopt},
                                           DateCase{"24-01-01", std::nullopt},
                                           DateCase{"", std::nullopt}),
    [](const auto& info) { return test::paramName(info.index, {info.param.text}); });

// ---------------------------------------------------------------------------------------------
// Files

class PlistFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(Paths::home()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before a test reads it.
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::filesystem::path dir_;
};

TEST_F(PlistFiles, ReadFileLimitsAndFailures) {
  write(dir_ / "ok.plist", sampleBinary());
  EXPECT_TRUE(PL::readFile((dir_ / "ok.plist").string()));
  EXPECT_FALSE(PL::readFile((dir_ / "ok.plist").string(), 20));  // larger than allowed
  EXPECT_FALSE(PL::readFile((dir_ / "missing.plist").string()));
  EXPECT_FALSE(PL::readFile(dir_.string()));  // a folder
  write(dir_ / "junk.plist", "not a property list");
  EXPECT_FALSE(PL::readFile((dir_ / "junk.plist").string()));
}

TEST_F(PlistFiles, AppPreferencesReadTheFileWhereItExists) {
  const std::string appId = "com.example.viewer";
  EXPECT_FALSE(AppPreferences::copyAppValue("Recent", appId));  // no file
  std::filesystem::path file = AppPreferences::file(appId);
  EXPECT_EQ(file, std::filesystem::path(Paths::home()) / "Library/Preferences/com.example.viewer.plist");

  BplistWriter w;
  auto k = w.ascii("Recent");
  auto entry = w.dict({{w.ascii("file-bookmark"), w.data("book-ish")}});
  write(file, w.finish(w.dict({{k, w.array({entry})}})));
  auto v = AppPreferences::copyAppValue("Recent", appId);
  ASSERT_TRUE(v && v->array());
  EXPECT_EQ(*(*v->array())[0].get("file-bookmark")->data(), bytes("book-ish"));
  EXPECT_FALSE(AppPreferences::copyAppValue("Other", appId));
  // This id leads back to the file that exists at this point, so the refusal must come from the id
  // itself and not from a missing file.
  EXPECT_FALSE(AppPreferences::copyAppValue("Recent", "../Preferences/com.example.viewer"));

  write(file, "<plist><array/></plist>");  // not a dictionary
  EXPECT_FALSE(AppPreferences::copyAppValue("Recent", appId));
  // The file lies outside dir_, so TearDown() would leave it behind and the first check would fail
  // on the next run in the same home.
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace qvn
