/*
 * Tests the render command at three depths: parsing alone, the command called inside the test
 * process, and the built program started as a process of its own. Parsing tests compare the
 * request, or the text of the UsageError, with what the arguments should give. Running tests start
 * from a picture written to a temporary folder, run the command, read the output back and compare
 * it with pixels that a separate renderer makes from the same settings. Exit status 0 means
 * success, 1 a picture or file that failed, and 2 a usage error. The captured output texts belong
 * to the latest run alone, so they must be checked before the next one.
 */
#include "cli/render_command.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImageWriter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "cli/argument_text.h"
#include "cli/usage_error.h"
#include "document/picture_formats.h"
#include "document/picture_io.h"
#include "document/preset.h"
#include "document/setting_fields.h"
#include "tests/oracle/render_oracle.h"
#include "tests/settings_support.h"
#include "tests/test_support.h"

namespace {

using cli::ParseRenderArguments;
using cli::UsageError;
using document::EffectSettings;
using imageops::Image;
using testing_support::Difference;

// Decodes each argument as UTF-8, which replaces invalid bytes. A test of names that are not UTF-8
// must therefore build its list with cli::ArgumentText instead.
QStringList Args(std::initializer_list<const char*> list) {
  QStringList out;
  for (const char* a : list) out << QString::fromUtf8(a);
  return out;
}

// Appends one input and one output after the given options, so that a test of settings need not
// repeat what the parser demands. The input directly follows the last option, so an option with an
// optional value, such as a bare --bleed, must leave in.png alone.
EffectSettings Parsed(std::initializer_list<const char*> list) {
  QStringList args = Args(list);
  args << QStringLiteral("in.png") << QStringLiteral("-o") << QStringLiteral("out.png");
  return ParseRenderArguments(args).settings;
}

// Turns the outcome of a parse into text, so that one table can hold arguments and messages side
// by side. Exceptions of other types pass through and fail the test.
std::string UsageMessage(std::initializer_list<const char*> list) {
  try {
    ParseRenderArguments(Args(list));
  } catch (const UsageError& e) {
    return e.what();
  }
  // Arguments that parse without an error give this word, so a refusal that has gone missing shows
  // up as a plain mismatch of texts.
  return "accepted";
}

TEST(RenderArguments, NoEffectOptionLeavesEveryEffectOffAtDesignValues) {
  const auto request = ParseRenderArguments(Args({"a.png", "b.png", "-o", "dir"}));
  EXPECT_EQ(request.inputs, Args({"a.png", "b.png"}));
  // Nothing here creates a folder of this name: the parser takes the output as text, and whether
  // several inputs have a folder to go to is settled when the command runs.
  EXPECT_EQ(request.output, QStringLiteral("dir"));
  EXPECT_FALSE(request.settings.AnyOn());
}

// The first check of each kind shows that naming a value is enough: --diffuse-radius=7 switches
// diffuse on without --diffuse beside it.
TEST(RenderArguments, NamingAnOptionOfAnEffectSwitchesItOn) {
  EXPECT_TRUE(Parsed({"--diffuse"}).diffuse.on);
  EXPECT_TRUE(Parsed({"--diffuse-radius=7"}).diffuse.on);
  EXPECT_TRUE(Parsed({"--soft-focus-opacity", "3"}).soft_focus.on);
  EXPECT_TRUE(Parsed({"--light-end-color=#000000"}).light.on);
  EXPECT_TRUE(Parsed({"--color-para-start=1,2"}).color_para.on);
  EXPECT_TRUE(Parsed({"--glow-high=1"}).glow.on);
  // The other direction: one glow option must leave the remaining five effects off.
  const EffectSettings s = Parsed({"--glow-high=1"});
  EXPECT_FALSE(s.bleed.on || s.diffuse.on || s.soft_focus.on || s.light.on || s.color_para.on);
}

TEST(RenderArguments, ValuesInBothFormsAndTheRestAtDesignValues) {
  // Mixes --name=value with a value in the next argument. The pair "-5,7" starts with a dash and
  // stands alone, and must still be read as the value of --light-start, not as an option.
  const EffectSettings s =
      Parsed({"--diffuse-low=10", "--diffuse-high", "250", "--soft-focus-radius=-3", "--light-start", "-5,7",
              "--light-end=2147483647,-2147483648", "--light-start-color=#a0B1c2", "--color-para-opacity", "0",
              "--glow-radius=99", "--glow-opacity=0"});
  EXPECT_EQ(s.diffuse.low, 10);
  EXPECT_EQ(s.diffuse.high, 250);
  // No option above names this radius, so 4 is the design value. It must survive although other
  // values of the same effect were given.
  EXPECT_EQ(s.diffuse.radius, 4);
  EXPECT_EQ(s.soft_focus.radius, -3);
  EXPECT_EQ(s.soft_focus.opacity, 25);
  EXPECT_EQ(s.light.start_x, -5);
  EXPECT_EQ(s.light.start_y, 7);
  // The two ends of the 32-bit range pass unchanged, which shows that points are neither clamped
  // nor narrowed.
  EXPECT_EQ(s.light.end_x, 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, so the lowest int cannot be
  // written as one negated int literal.
  EXPECT_EQ(s.light.end_y, -2147483647 - 1);
  // For #a0B1c2 the red a0 ends in the lowest byte and the blue c2 in the third, and the mixed
  // case of the digits makes no difference.
  EXPECT_EQ(s.light.start_colour, 0x00C2B1A0u);  // #RRGGBB kept as 0x00BBGGRR
  EXPECT_EQ(s.light.end_colour, 0u);
  EXPECT_EQ(s.light.opacity, 75);
  EXPECT_EQ(s.color_para.opacity, 0);
  EXPECT_EQ(s.color_para.end_colour, 0x00FFFFFFu);
  EXPECT_EQ(s.glow.radius, 99);
  EXPECT_EQ(s.glow.low, 200);
  EXPECT_EQ(s.glow.opacity, 0);
}

TEST(RenderArguments, TheLastOfRepeatedValuesCountsAndSizesTakeUnits) {
  const auto request =
      ParseRenderArguments(Args({"in.png", "-o", "out.png", "--glow-opacity=5", "--glow-opacity", "7", "--format=JPG",
                                 "--max-memory=1.5G", "--bleed=strong", "--bleed=normal"}));
  // The two spellings, with an equals sign and with a separate argument, count as the same option,
  // so the later 7 replaces the 5.
  EXPECT_EQ(request.settings.glow.opacity, 7);
  EXPECT_EQ(request.settings.bleed.strength, document::BleedStrength::kNormal);
  // The format is kept in lower case whatever case it was typed in.
  EXPECT_EQ(request.format, QByteArray("jpg"));
  // A fraction is allowed and units are binary: 1.5 times 2^30 is 3 times 2^29, or 1610612736
  // bytes.
  EXPECT_EQ(request.max_memory, std::optional<std::uint64_t>(3ULL << 29));
  EXPECT_EQ(request.encoding.png_compression, document::kDefaultPngCompression);
  // Tries both ends of the range after an earlier 5. Level 0 is a real choice and must not be
  // mistaken for an option that was not given.
  for (int level : {0, 9})
    EXPECT_EQ(ParseRenderArguments(Args({"in.png", "-o", "out.png", "--png-compression=5",
                                         ("--png-compression=" + std::to_string(level)).c_str()}))
                  .encoding.png_compression,
              level);
  // Without --quality the value stays unset instead of holding a number, which leaves room for a
  // different default in each format.
  EXPECT_EQ(request.encoding.quality, std::nullopt);
  EXPECT_FALSE(request.encoding.lossless);
  // A number and 'lossless' exclude each other, and the later one must also clear what the earlier
  // one set. Here the 1 has to switch lossless off again.
  const auto quality = ParseRenderArguments(Args({"in.png", "-o", "o.webp", "--quality=lossless", "--quality=1"}));
  EXPECT_EQ(quality.encoding.quality, std::optional<int>(1));
  EXPECT_FALSE(quality.encoding.lossless);
  // The same in reverse: 'lossless' has to remove the 100, or the request would hold two
  // contradicting wishes.
  const auto lossless = ParseRenderArguments(Args({"in.png", "-o", "o.webp", "--quality=100", "--quality=lossless"}));
  EXPECT_EQ(lossless.encoding.quality, std::nullopt);
  EXPECT_TRUE(lossless.encoding.lossless);
  struct Case {
    const char* text;
    std::uint64_t bytes;
  };
  // A bare number counts bytes, a small k works like a capital, and M and MiB mean the same 2^20,
  // so both spellings of 512 give 536870912.
  const Case sizes[] = {{"1", 1},           {"512M", 512ULL << 20}, {"512MiB", 512ULL << 20}, {"64k", 64ULL << 10},
                        {"2T", 2ULL << 40}, {"100000", 100000}};
  for (const Case& c : sizes) {
    const std::string option = std::string("--max-memory=") + c.text;
    EXPECT_EQ(ParseRenderArguments(Args({"in.png", "-o", "out.png", option.c_str()})).max_memory,
              std::optional<std::uint64_t>(c.bytes))
        << c.text;
  }
}

// Names travel from the command line to the file system as bytes.
TEST(RenderArguments, ArgumentTextKeepsEveryByte) {
  const QByteArray cases[] = {
      "plain.png",
      "\xe7\x94\xbb\xe5\x83\x8f.png",  // valid UTF-8
      "\xf0\x9f\x8e\xa8.png",          // a character beyond the basic plane
      "out\xff.png",                   // a byte that is never UTF-8
      "\xc3(",                         // a sequence cut short
      "\xc0\xaf\xe0\x80\xaf",          // overlong forms
      "\xed\xa0\x80\xed\xb0\x80",      // encoded surrogates
      "\xf4\x90\x80\x80",              // beyond U+10FFFF
      QByteArray("a\x80\x80\xbf-\xfe", 6),
  };
  for (const QByteArray& bytes : cases) {
    const QString text = cli::ArgumentText(bytes);
    // The round trip must return the same bytes even where they form no valid text. A failure
    // prints them in hex, since they may not be printable.
    EXPECT_EQ(cli::ArgumentBytes(text), bytes) << bytes.toHex().toStdString();
    // Holds for valid UTF-8 alone: decoding puts a replacement character where bytes are invalid,
    // and encoding that gives other bytes. Valid names must decode to the ordinary QString, so
    // that they match strings made elsewhere.
    if (QString::fromUtf8(bytes).toUtf8() == bytes) {
      EXPECT_EQ(text, QString::fromUtf8(bytes));
    }
  }
  // A name that is no UTF-8 gets through the parser unchanged.
  const auto request = ParseRenderArguments(
      {cli::ArgumentText("in\xff.png"), QStringLiteral("-o"), cli::ArgumentText("out\xfe\xff.png")});
  // value(0) gives an empty string for an empty list, where at(0) or an index would be out of
  // range, so a parser that lost the input fails the comparison here instead of crashing.
  EXPECT_EQ(cli::ArgumentBytes(request.inputs.value(0)), QByteArray("in\xff.png"));
  EXPECT_EQ(cli::ArgumentBytes(request.output), QByteArray("out\xfe\xff.png"));
}

TEST(RenderArguments, BleedTakesItsStrengthOptionally) {
  using document::BleedStrength;
  // A bare --bleed means weak. Parsed puts in.png straight after it, so this also needs the parser
  // to look at the next argument before taking it.
  EXPECT_EQ(Parsed({"--bleed"}).bleed.strength, BleedStrength::kWeak);
  EXPECT_TRUE(Parsed({"--bleed"}).bleed.on);
  EXPECT_EQ(Parsed({"--bleed=normal"}).bleed.strength, BleedStrength::kNormal);
  // The next argument is taken as the strength when it is one of the strength words.
  EXPECT_EQ(Parsed({"--bleed", "strong"}).bleed.strength, BleedStrength::kStrong);
  // A following input is not taken for a strength.
  const auto request = ParseRenderArguments(Args({"--bleed", "picture.png", "-o", "out.png"}));
  // The word after --bleed must still be counted as an input. Swallowing it would leave the
  // command with nothing to render.
  EXPECT_EQ(request.inputs, Args({"picture.png"}));
  EXPECT_EQ(request.settings.bleed.strength, BleedStrength::kWeak);
}

TEST(RenderArguments, UsageErrorsSayWhatIsWrong) {
  struct Case {
    // An initializer_list merely points at a hidden array. Brace-initialising Case as an aggregate
    // makes that array live as long as the table; a constructor in Case, or a vector holding the
    // cases, would leave it dangling by the time the loop runs.
    std::initializer_list<const char*> args;
    const char* message;
  };
  // Limits are tested one step outside, such as 256 and -1 for a range of 0 to 255, and 2147483648
  // for an int. Where an option is repeated, the bad value stands first in some cases and last in
  // others, so checking just the value that wins would not pass.
  const Case cases[] = {
      {{"in.png"}, "no output given (-o OUTPUT)"},
      {{"-o", "out.png"}, "no input picture given"},
      {{"in.png", "-o", "out.png", "--sparkle"}, "Unknown option 'sparkle'."},
      {{"in.png", "-o", "out.png", "--diffuse-low=256"}, "--diffuse-low must be from 0 to 255, not 256"},
      {{"in.png", "-o", "out.png", "--glow-high=-1"}, "--glow-high must be from 0 to 255, not -1"},
      {{"in.png", "-o", "out.png", "--light-opacity=101"}, "--light-opacity must be from 0 to 100, not 101"},
      {{"in.png", "-o", "out.png", "--soft-focus-radius=four"}, "--soft-focus-radius: 'four' is not a whole number"},
      {{"in.png", "-o", "out.png", "--glow-radius=2147483648"},
       "--glow-radius must be from -2147483648 to 2147483647, not 2147483648"},
      {{"in.png", "-o", "out.png", "--bleed=extreme"}, "--bleed takes weak, normal or strong, not 'extreme'"},
      {{"in.png", "-o", "out.png", "--light-start-color=red"}, "--light-start-color takes a colour #RRGGBB, not 'red'"},
      {{"in.png", "-o", "out.png", "--color-para-end-color=#12345"},
       "--color-para-end-color takes a colour #RRGGBB, not '#12345'"},
      {{"in.png", "-o", "out.png", "--light-end=3"}, "--light-end takes X,Y, not '3'"},
      {{"in.png", "-o", "out.png", "--light-end=3,y"}, "--light-end: 'y' is not a whole number"},
      {{"in.png", "-o"}, "Missing value after '-o'."},
      // Every value of a repeated option counts.
      {{"in.png", "-o", "out.png", "--glow-opacity=abc", "--glow-opacity=5"},
       "--glow-opacity: 'abc' is not a whole number"},
      {{"in.png", "-o", "out.png", "--diffuse-low=1", "--diffuse-low=300"},
       "--diffuse-low must be from 0 to 255, not 300"},
      {{"in.png", "-o", "out.png", "--bleed=weak", "--bleed=huge"}, "--bleed takes weak, normal or strong, not 'huge'"},
      {{"in.png", "-o", "out.png", "--light-end=1,2", "--light-end=1"}, "--light-end takes X,Y, not '1'"},
      {{"in.png", "-o", "a.png", "-o", "b.png"}, "-o is given more than once; give one output"},
      {{"in.png", "-o", "a.png", "--output=a.png"}, "-o is given more than once; give one output"},
      {{"in.png", "-o", "out.png", "--format=pgm"},
       "--format: PGM keeps only grey levels, not the colours (it writes png, bmp, jpg, jpeg, ppm, tif, tiff, webp, "
       "xpm, "
       "ico, cur, icns)"},
      {{"in.png", "-o", "out.png", "--format=gif"},
       "--format: animefx cannot write 'gif' pictures (it writes png, bmp, jpg, jpeg, ppm, tif, tiff, webp, xpm, ico, "
       "cur, icns)"},
      {{"in.png", "-o", "out.png", "--max-memory=lots"}, "--max-memory takes a size such as 4G or 512M, not 'lots'"},
      {{"in.png", "-o", "out.png", "--max-memory=0"}, "--max-memory must be at least one byte, not '0'"},
      {{"in.png", "-o", "out.png", "--max-memory=4G", "--max-memory=-1"},
       "--max-memory takes a size such as 4G or 512M, not '-1'"},
      {{"in.png", "-o", "out.png", "--png-compression=10"}, "--png-compression must be from 0 to 9, not 10"},
      {{"in.png", "-o", "out.png", "--png-compression=-1"}, "--png-compression must be from 0 to 9, not -1"},
      {{"in.png", "-o", "out.png", "--png-compression=fast"}, "--png-compression: 'fast' is not a whole number"},
      {{"in.png", "-o", "out.png", "--quality=0"}, "--quality takes a quality from 1 to 100 or 'lossless', not '0'"},
      {{"in.png", "-o", "out.png", "--quality=101"},
       "--quality takes a quality from 1 to 100 or 'lossless', not '101'"},
      {{"in.png", "-o", "out.png", "--quality=best"},
       "--quality takes a quality from 1 to 100 or 'lossless', not 'best'"},
      {{"in.png", "-o", "out.jpg", "--format=jpg", "--quality=lossless"},
       "--quality=lossless: JPEG has no lossless mode; give a quality from 1 to 100, or write PNG or WebP"},
      {{"in.png", "-o", "out.png", "--shard=0/3"}, "--shard takes I/N, whole numbers with 1 <= I <= N, not '0/3'"},
      {{"in.png", "-o", "out.png", "--shard=4/3"}, "--shard takes I/N, whole numbers with 1 <= I <= N, not '4/3'"},
      {{"in.png", "-o", "out.png", "--shard=1/0"}, "--shard takes I/N, whole numbers with 1 <= I <= N, not '1/0'"},
      {{"in.png", "-o", "out.png", "--shard=-1/3"}, "--shard takes I/N, whole numbers with 1 <= I <= N, not '-1/3'"},
      {{"in.png", "-o", "out.png", "--shard=2"}, "--shard takes I/N, whole numbers with 1 <= I <= N, not '2'"},
      {{"in.png", "-o", "out.png", "--shard=1/2/3"}, "--shard takes I/N, whole numbers with 1 <= I <= N, not '1/2/3'"},
      {{"in.png", "-o", "out.png", "--shard=1/2", "--shard=x"},
       "--shard takes I/N, whole numbers with 1 <= I <= N, not 'x'"},
  };
  // Whole messages are compared, so a change of wording, or of the list of formats the program
  // writes, needs a change in this table.
  for (const auto& c : cases) EXPECT_EQ(UsageMessage(c.args), c.message);
}

// --- Running the command ----------------------------------------------------

class RenderCommand : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so every test starts with a folder of its
  // own that holds nothing but in.png. The same picture stays in source_, from which the expected
  // pixels are rendered.
  void SetUp() override {
    source_ = testing_support::Opaque(testing_support::PatternImage(53, 41, 3));
    document::WritePicture(source_, Path("in.png"));
  }

  QString Path(const QString& name) const { return dir_.filePath(name); }

  // Runs the command; returns the exit status and keeps what it printed.
  int Run(const QStringList& args) {
    // The command prints to the streams it is handed, so temporary files catch its output without
    // touching the real stdout and stderr.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = cli::RunRender(args, out, err, false);
    // Both texts are replaced on each run. A test that runs the command twice has to check the
    // first texts before the second run.
    out_ = Slurp(out);
    err_ = Slurp(err);
    return status;
  }

  // Reads a stream from its start and closes it, so the caller must not use it afterwards.
  static std::string Slurp(std::FILE* f) {
    std::string text;
    // The stream has just been written to, and C demands a repositioning between writing and
    // reading. Without it the read would also begin at the end of the text.
    std::rewind(f);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    // Closing a file made by tmpfile also deletes it.
    std::fclose(f);
    return text;
  }

  // Hidden files are listed too, so a temporary file left behind under a dotted name would show in
  // the tests that compare the folder's contents.
  QStringList Files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); }

  // Removes the folder and all it holds when the fixture is destroyed.
  QTemporaryDir dir_;
  Image source_;
  std::string out_, err_;
};

TEST_F(RenderCommand, EachEffectGivesTheIndependentRendersPixels) {
  // States each look twice: as an option for the command, and as a change to default settings for
  // the separate renderer. The two meet in the pixels, so a wrong parse and a wrong render both
  // show.
  struct Case {
    const char* option;
    std::function<void(EffectSettings&)> set;
  };
  const Case cases[] = {
      {"--bleed=strong",
       [](EffectSettings& s) {
         s.bleed = {true, document::BleedStrength::kStrong};
       }},
      {"--diffuse", [](EffectSettings& s) { s.diffuse.on = true; }},
      {"--soft-focus-radius=9",
       [](EffectSettings& s) {
         // The option names the radius alone. The 25 is the design opacity, which the option has
         // to leave in place.
         s.soft_focus = {true, 9, 25};
       }},
      {"--light", [](EffectSettings& s) { s.light.on = true; }},
      {"--color-para-end=40,30",
       [](EffectSettings& s) {
         s.color_para.on = true;
         s.color_para.end_x = 40;
         s.color_para.end_y = 30;
       }},
      {"--glow-low=100",
       [](EffectSettings& s) {
         s.glow.on = true;
         s.glow.low = 100;
       }},
  };
  for (const auto& c : cases) {
    // Each case writes over the out.png of the one before, so the pixels must be compared inside
    // the loop. It also shows that an existing output is replaced.
    ASSERT_EQ(Run({Path("in.png"), QStringLiteral("-o"), Path("out.png"), QString::fromUtf8(c.option)}), 0)
        << c.option << ": " << err_;
    EffectSettings s;
    c.set(s);
    EXPECT_EQ(Difference(document::ReadPicture(Path("out.png")), oracle::Render(source_, s)), "") << c.option;
    EXPECT_EQ(err_, "");
  }
}

TEST_F(RenderCommand, AllEffectsTogetherAndOtherOutputFormats) {
  EffectSettings s;
  // Switches all six on and leaves their values at the defaults, just as the bare options below
  // do. A mistake in the order in which the effects are applied would show here and not in the
  // tests of one effect.
  s.bleed.on = s.diffuse.on = s.soft_focus.on = s.light.on = s.color_para.on = s.glow.on = true;
  const Image expected = oracle::Render(source_, s);
  // The extension alone picks the format. All three store pixels without loss, so one expected
  // picture serves for all.
  for (const char* name : {"all.png", "all.bmp", "all.ppm"}) {
    ASSERT_EQ(Run({Path("in.png"), QStringLiteral("--bleed"), QStringLiteral("--diffuse"),
                   QStringLiteral("--soft-focus"), QStringLiteral("--light"), QStringLiteral("--color-para"),
                   QStringLiteral("--glow"), QStringLiteral("-o"), Path(QString::fromLatin1(name))}),
              0)
        << err_;
    EXPECT_EQ(Difference(document::ReadPicture(Path(QString::fromLatin1(name))), expected), "") << name;
  }
}

// The level reaches the encoder: no compression gives the stored size, and
// each level the same pixels.
TEST_F(RenderCommand, PngCompressionLevelsGiveTheSamePixelsInFilesOfTheirOwnSize) {
  EffectSettings s;
  s.glow.on = true;
  const Image expected = oracle::Render(source_, s);
  std::map<int, qint64> sizes;
  for (int level : {0, 1, 9}) {
    const QString name = QStringLiteral("level%1.png").arg(level);
    ASSERT_EQ(Run({Path("in.png"), QStringLiteral("--glow"), QStringLiteral("--png-compression=%1").arg(level),
                   QStringLiteral("-o"), Path(name)}),
              0)
        << err_;
    EXPECT_EQ(Difference(document::ReadPicture(Path(name)), expected), "") << level;
    // Sizes can be compared only after the loop, when all three levels have been written, hence
    // the map.
    sizes[level] = QFileInfo(Path(name)).size();
  }
  // The samples alone take 53 * 41 * 3 = 6519 bytes. The headers and the filter byte of each row
  // come on top, so the stored file must be strictly larger.
  EXPECT_GT(sizes[0], 53 * 41 * 3);  // every row stored as it is
  EXPECT_LT(sizes[1], sizes[0]);
  // Equality is allowed: on a picture this small the highest level may find nothing more to save
  // than the lowest.
  EXPECT_LE(sizes[9], sizes[1]);
}

// JPEG and WebP are written at the quality asked for: the very bytes the
// encoder gives at that quality; WebP is lossless unless a quality is given.
TEST_F(RenderCommand, QualityReachesTheJpegAndWebpEncoders) {
  EffectSettings s;
  s.glow.on = true;
  const Image expected = oracle::Render(source_, s);
  // Encodes the expected picture in memory with the same Qt encoder. JPEG loses detail, so its
  // pixels cannot be checked against the renderer exactly, but equal input at equal quality gives
  // equal bytes.
  auto encoded = [&](const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and do not
    // compile in a lambda that returns bytes.
    EXPECT_TRUE(writer.write(document::QImageFromImage(expected)));
    return bytes;
  };
  auto file = [&](const QString& name) {
    QFile f(Path(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  };
  const struct {
    const char* quality;  // nullptr: not given
    const char* file;
    const char* format;
    // The number Qt's writer gets. With no --quality that is 95 for JPEG and 100 for WebP, and 100
    // is how Qt's WebP encoder is asked for lossless.
    int encoder_quality;
  } cases[] = {
      {nullptr, "default.jpg", "jpg", 95}, {"40", "q40.jpg", "jpg", 40},     {"100", "q100.jpg", "jpg", 100},
      {"1", "q1.jpg", "jpg", 1},           {"60", "q60.webp", "webp", 60},   {"lossless", "lossless.webp", "webp", 100},
      {nullptr, "default.webp", "webp", 100},
  };
  for (const auto& c : cases) {
    QStringList args{Path("in.png"), QStringLiteral("--glow"), QStringLiteral("-o"), Path(c.file)};
    // Leaves the option out altogether for a null quality, so the default of the format is what
    // gets tested.
    if (c.quality) args << QStringLiteral("--quality=") + c.quality;
    ASSERT_EQ(Run(args), 0) << err_;
    EXPECT_EQ(file(c.file), encoded(c.format, c.encoder_quality)) << c.file;
  }
  // Matching bytes would not show that nothing was lost; comparing the decoded pixels with the
  // render does.
  EXPECT_EQ(Difference(document::ReadPicture(Path("default.webp")), expected), "");
  // The sizes confirm that the quality changed the encoding, so the byte comparisons above did not
  // merely match two files made at one fixed setting.
  EXPECT_LT(file("q60.webp").size(), file("lossless.webp").size());
  EXPECT_LT(file("q40.jpg").size(), file("default.jpg").size());
  // No lossless JPEG: refused before anything is written.
  EXPECT_EQ(Run({Path("in.png"), QStringLiteral("--quality=lossless"), QStringLiteral("-o"), Path("x.jpg")}), 2);
  // No --format was given: the name x.jpg alone makes this a JPEG, and the clash with 'lossless'
  // is still a usage error with status 2.
  EXPECT_NE(err_.find("JPEG has no lossless mode"), std::string::npos) << err_;
  EXPECT_FALSE(QFileInfo::exists(Path("x.jpg")));
}

// A picture with every kind of alpha: opaque, translucent and fully
// transparent pixels, these with colours of their own.
QImage Translucent(int w, int h) {
  // ARGB32 is not premultiplied, so it can hold a colour under alpha 0. A premultiplied format
  // would turn those pixels black.
  QImage image(w, h, QImage::Format_ARGB32);
  // A fixed seed makes the same picture on every run, so a failure can be repeated.
  std::mt19937 random(11);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // For the height of 32 used below, rows 0 to 7 are opaque, rows 8 to 15 fully transparent,
      // and rows 16 to 31 have random alpha.
      const int a = y < h / 4 ? 255 : y < h / 2 ? 0 : static_cast<int>(random() % 256);
      image.setPixel(x, y, qRgba(static_cast<int>(random() % 256), x * 255 / w, y * 255 / h, a));
    }
  return image;
}

// Decoders hand back different pixel layouts. Converting them to one makes the images comparable
// pixel by pixel.
QImage ReadArgb(const QString& path) { return QImage(path).convertToFormat(QImage::Format_ARGB32); }

// Transparency is carried through to the outputs that hold it: with no
// effect the picture comes back as it was; with effects the alpha is the
// input's and the colour, laid onto white, today's render.
TEST_F(RenderCommand, TransparencyIsCarriedToPngTiffAndWebpAndLaidOnWhiteElsewhere) {
  const QImage input = Translucent(40, 32);
  ASSERT_TRUE(input.save(Path("alpha.png")));
  QImageWriter webp(Path("alpha.webp"), "webp");
  // Quality 100 makes Qt write this input without loss, so its colours are not blurred before the
  // test begins.
  webp.setQuality(100);
  ASSERT_TRUE(webp.write(input));
  for (const char* name : {"alpha.png", "alpha.webp"}) {
    const QString out = QStringLiteral("same-") + name;
    ASSERT_EQ(Run({Path(name), QStringLiteral("-o"), Path(out)}), 0) << err_;
    // Compares with the input file as Qt reads it, not with the picture in memory. Whatever
    // writing the input changed is thus not held against the command.
    EXPECT_EQ(ReadArgb(Path(out)), ReadArgb(Path(name))) << name;
  }
  // The same through TIFF, and with effects.
  EffectSettings s;
  s.glow.on = true;
  s.color_para.on = true;
  // ReadPicture gives the input already laid onto white, and the effects are rendered on that.
  // This is the look that the translucent outputs must show when they too are laid onto white.
  const Image today = oracle::Render(document::ReadPicture(Path("alpha.png")), s);
  for (const char* out : {"fx.png", "fx.tif", "fx.webp"}) {
    ASSERT_EQ(Run({Path("alpha.png"), QStringLiteral("--glow"), QStringLiteral("--color-para"), QStringLiteral("-o"),
                   Path(out)}),
              0)
        << err_;
    const QImage written = ReadArgb(Path(out));
    ASSERT_EQ(written.size(), input.size()) << out;
    int translucent_reached = 0;
    for (int y = 0; y < input.height(); ++y)
      for (int x = 0; x < input.width(); ++x) {
        const int a = qAlpha(input.pixel(x, y));
        ASSERT_EQ(qAlpha(written.pixel(x, y)), a) << out << " at " << x << "," << y;
        // At alpha 0 the stored colour has no influence on what is seen over white, so there is
        // nothing to compare.
        if (a == 0) continue;
        // A picture's pixel has red in bits 16 to 23 and blue at the bottom, the reverse of the
        // order in which the settings keep a colour.
        const std::uint32_t want = today.Pixel(x, y);
        const QRgb got = written.pixel(x, y);
        const int channels[3][2] = {{qRed(got), static_cast<int>(want >> 16 & 0xFF)},
                                    {qGreen(got), static_cast<int>(want >> 8 & 0xFF)},
                                    {qBlue(got), static_cast<int>(want & 0xFF)}};
        for (const auto& [c, w] : channels) {
          // Lays the written colour onto white again, with 127 added so that the division rounds
          // to the nearest. For c = 100 and a = 128 that is (12800 + 32385 + 127) / 255 = 177,
          // which must equal the rendered channel.
          if ((c * a + 255 * (255 - a) + 127) / 255 == w) {
            translucent_reached += a < 255 ? 1 : 0;
            continue;
          }
          // Darker than white shows through at this alpha: the darkest
          // colour there is.
          EXPECT_EQ(c, 0) << out << " at " << x << "," << y;
          // Black at alpha a still shows as 255 - a over white. At a = 128 nothing darker than 127
          // can be had, so a wanted 90 is out of reach and 0 is the closest. A wanted value of 127
          // or more has to be met exactly.
          EXPECT_LT(w, 255 - a) << out << " at " << x << "," << y;
        }
      }
    // Guards against a pass in which almost all channels took the out-of-reach branch. It counts
    // channels, not pixels: more than 320 must match, out of at most 1920 in the translucent lower
    // half.
    EXPECT_GT(translucent_reached, input.width() * input.height() / 4) << out;
  }
  // Formats without alpha get today's picture, laid onto white.
  ASSERT_EQ(Run({Path("alpha.png"), QStringLiteral("--glow"), QStringLiteral("--color-para"), QStringLiteral("-o"),
                 Path("fx.jpg")}),
            0)
      << err_;
  QByteArray expected_jpeg;
  QBuffer buffer(&expected_jpeg);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter jpeg(&buffer, "jpg");
  // The quality used for JPEG when none is asked for; any other number here would give other
  // bytes.
  jpeg.setQuality(95);
  ASSERT_TRUE(jpeg.write(document::QImageFromImage(today)));
  QFile written(Path("fx.jpg"));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), expected_jpeg);
  ASSERT_EQ(Run({Path("alpha.png"), QStringLiteral("-o"), Path("flat.bmp")}), 0) << err_;
  // No effect is on, so laying onto white is the one change the BMP may show. ReadPicture does the
  // same to the PNG, which makes the two comparable.
  EXPECT_EQ(Difference(document::ReadPicture(Path("flat.bmp")), document::ReadPicture(Path("alpha.png"))), "");
  EXPECT_FALSE(QImage(Path("flat.bmp")).hasAlphaChannel());
}

TEST_F(RenderCommand, SeveralInputsRenderIntoAFolderUnderTheirOwnNames) {
  document::WritePicture(source_, Path("second.bmp"));
  // The folder has to exist before the run: several inputs with an output that is no existing
  // folder are a usage error.
  QDir(dir_.path()).mkdir("out");
  ASSERT_EQ(Run({Path("in.png"), Path("second.bmp"), QStringLiteral("-o"), Path("out"), QStringLiteral("--glow")}), 0)
      << err_;
  EffectSettings s;
  s.glow.on = true;
  const Image expected = oracle::Render(source_, s);
  EXPECT_EQ(Difference(document::ReadPicture(Path("out/in.png")), expected), "");
  // Each output keeps the whole name of its input, extension included, so without --format the
  // second picture is written as a BMP.
  EXPECT_EQ(Difference(document::ReadPicture(Path("out/second.bmp")), expected), "");
}

TEST(RenderArguments, ShardsTakeContiguousRunsThatCoverEveryPositionOnce) {
  EXPECT_EQ(ParseRenderArguments(Args({"a.png", "-o", "d", "--shard=2/5"})).shard, (cli::Shard{2, 5}));
  EXPECT_EQ(ParseRenderArguments(Args({"a.png", "-o", "d", "--shard=1/1"})).shard, (cli::Shard{1, 1}));
  EXPECT_FALSE(ParseRenderArguments(Args({"a.png", "-o", "d"})).shard.has_value());
  // Covers an empty batch, fewer pictures than shards, exact division, and a large total that
  // leaves a remainder for most of the counts.
  for (std::int64_t total : {0, 1, 2, 5, 7, 48, 1000003})
    for (int count : {1, 2, 3, 4, 7, 48, 100}) {
      std::int64_t next = 0;
      for (int index = 1; index <= count; ++index) {
        // The index runs from 1 to count, while the range is counted from 0 and its end is not
        // part of it.
        const cli::ShardRange part = cli::ShardOf({index, count}, total);
        // Each part starts where the one before ended, so there is neither a gap nor an overlap.
        // With the check on the last end below, every position is covered once.
        EXPECT_EQ(part.first, next) << index << "/" << count << " of " << total;
        // Sizes differ by at most one: 7 pictures over 3 shards give parts of 2 or 3.
        EXPECT_LE(part.end - part.first, total / count + 1);
        EXPECT_GE(part.end - part.first, total / count);
        next = part.end;
      }
      EXPECT_EQ(next, total) << count << " of " << total;
    }
  // Large counts do not overflow.
  const cli::ShardRange last = cli::ShardOf({999999999, 999999999}, std::int64_t{1} << 40);
  // 2^40 times 999999999 is about 1.1e21, far beyond the 9.2e18 a signed 64-bit number holds, so a
  // plain total * index / count would fail here.
  EXPECT_EQ(last.end, std::int64_t{1} << 40);
}

// A clip's parts start at key frames: each boundary of the equal parts
// moves to the nearest key frame (the earlier of two as near) within the
// frames cut, so every frame falls to exactly one part and parts may be
// empty when key frames are sparse.
TEST(ShardAtKeyFrames, BoundariesMoveToTheNearestKeyFrame) {
  struct Case {
    const char* name;
    std::int64_t first, end;
    std::vector<std::int64_t> keys;
    int count;
    // Neighbouring parts share a boundary, so three parts need four numbers, and two equal
    // neighbours stand for an empty part.
    std::vector<std::int64_t> boundaries;  // count + 1
  };
  // For 23 frames in 4 parts the equal boundaries are 5, 11 and 17. With key frames at 0, 8 and 16
  // they move to 8, 8 and 16, which leaves the second part empty. The ends of the range count as
  // places to move to as well: with 48 frames and one key frame at 0, boundary 16 goes to 0 and 32
  // to 48, so the middle part holds every frame.
  const Case cases[] = {
      {"every frame a key frame: the equal parts", 0, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 3, {0, 3, 6, 10}},
      {"a key frame every 8", 0, 23, {0, 8, 16}, 4, {0, 8, 8, 16, 23}},
      {"ties go to the earlier", 0, 20, {0, 5, 15}, 2, {0, 5, 20}},
      {"one key frame: all in the first part", 0, 48, {0}, 3, {0, 0, 48, 48}},
      {"a range from a frame between key frames", 5, 30, {0, 10, 20}, 3, {5, 10, 20, 30}},
      {"key frames outside the range count for nothing", 12, 18, {0, 10, 20}, 2, {12, 12, 18}},
      {"more parts than key frames", 0, 40, {0, 20}, 5, {0, 0, 20, 20, 40, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Checked first because the loop indexes the boundaries up to count; a row with too few would
    // be read out of bounds.
    ASSERT_EQ(c.boundaries.size(), static_cast<std::size_t>(c.count + 1));
    for (int index = 1; index <= c.count; ++index) {
      const cli::ShardRange part = cli::ShardAtKeyFrames({index, c.count}, c.first, c.end, c.keys);
      // Part number index runs from boundary index - 1 up to, but not including, boundary index.
      EXPECT_EQ(part.first, c.boundaries[static_cast<std::size_t>(index - 1)]) << index << "/" << c.count;
      EXPECT_EQ(part.end, c.boundaries[static_cast<std::size_t>(index)]) << index << "/" << c.count;
    }
  }
}

// The N shards of a batch together write exactly the files the whole render
// writes, each file by one shard, with the pixels of the whole render.
TEST_F(RenderCommand, ShardsOfABatchTogetherWriteTheWholeRenderEachFileOnce) {
  QStringList inputs;
  for (const char* name : {"a.png", "b.bmp", "c.png", "d.ppm", "e.png"}) {
    document::WritePicture(source_, Path(QString::fromLatin1(name)));
    inputs << Path(QString::fromLatin1(name));
  }
  QDir(dir_.path()).mkdir("whole");
  // The unsharded run sets the standard: its file names are what the shards must add up to.
  ASSERT_EQ(Run(inputs + QStringList{QStringLiteral("-o"), Path("whole"), QStringLiteral("--glow")}), 0) << err_;
  QStringList whole = QDir(Path("whole")).entryList(QDir::Files | QDir::Hidden);
  whole.sort();
  ASSERT_EQ(whole.size(), 5);
  EffectSettings s;
  s.glow.on = true;
  const Image expected = oracle::Render(source_, s);

  // Seven shards for five pictures force some shards to be empty, and these must succeed like the
  // rest.
  for (int count : {1, 2, 3, 5, 7}) {
    QStringList together;
    QDir(dir_.path()).mkdir("shared");
    for (int index = 1; index <= count; ++index) {
      // Each shard in a folder of its own shows what it wrote; one shared
      // folder shows that no shard replaces another's file.
      const QString own = QStringLiteral("shard%1of%2").arg(index).arg(count);
      QDir(dir_.path()).mkdir(own);
      const QString shard = QStringLiteral("--shard=%1/%2").arg(index).arg(count);
      // Each shard gets the full list of inputs and picks its own share. Nothing passes between
      // the runs, so the split has to follow from the arguments alone.
      ASSERT_EQ(Run(inputs + QStringList{QStringLiteral("-o"), Path(own), QStringLiteral("--glow"), shard}), 0)
          << shard.toStdString() << ": " << err_;
      const QStringList wrote = QDir(Path(own)).entryList(QDir::Files | QDir::Hidden);
      // Five pictures over three shards split at 1 and 3, which gives folders of 1, 2 and 2 files.
      const cli::ShardRange part = cli::ShardOf({index, count}, 5);
      EXPECT_EQ(wrote.size(), part.end - part.first) << shard.toStdString();
      for (const QString& name : wrote) {
        EXPECT_FALSE(together.contains(name)) << name.toStdString() << " written twice, again by " << shard.toStdString();
        together << name;
        EXPECT_EQ(Difference(document::ReadPicture(Path(own + "/" + name)), expected), "") << name.toStdString();
      }
    }
    // Names were gathered shard by shard; sorting puts them in the same order as the list of the
    // whole render.
    together.sort();
    EXPECT_EQ(together, whole) << count << " shards";
  }
  // A shard that is given nothing to render writes nothing and succeeds.
  QDir(dir_.path()).mkdir("none");
  // One picture over two shards splits at 1 * 1 / 2 = 0, so the first shard is the empty one and
  // the second renders a.png.
  EXPECT_EQ(Run({Path("a.png"), QStringLiteral("-o"), Path("none"), QStringLiteral("--shard=1/2")}), 0) << err_;
  EXPECT_TRUE(QDir(Path("none")).isEmpty());
  EXPECT_EQ(Run({Path("a.png"), QStringLiteral("-o"), Path("none"), QStringLiteral("--shard=2/2")}), 0) << err_;
  EXPECT_EQ(QDir(Path("none")).entryList(QDir::Files), QStringList{"a.png"});
}

// A refused picture outside the shard is another shard's to report.
TEST_F(RenderCommand, AShardReportsOnlyItsOwnPictures) {
  QDir(dir_.path()).mkpath("a");
  QDir(dir_.path()).mkpath("b");
  QDir(dir_.path()).mkpath("out");
  // Both pictures have the same file name, so both would be written to out/same.png. The second is
  // refused for that, which gives the test a fault that lies in one shard alone.
  document::WritePicture(source_, Path("a/same.png"));
  document::WritePicture(source_, Path("b/same.png"));
  const QStringList args{Path("a/same.png"), Path("b/same.png"), QStringLiteral("-o"), Path("out")};
  EXPECT_EQ(Run(args + QStringList{QStringLiteral("--shard=1/2")}), 0) << err_;
  EXPECT_EQ(err_, "");
  // The clash is found although a/same.png belongs to the other shard, so names must be compared
  // over the whole list of inputs before the share is taken. Comparing within the shard would let
  // this run replace the first shard's file.
  EXPECT_EQ(Run(args + QStringList{QStringLiteral("--shard=2/2")}), 1);
  EXPECT_NE(err_.find("is also the output of"), std::string::npos) << err_;
}

TEST_F(RenderCommand, UsageErrorsExitWithTwoAndRenderNothing) {
  EXPECT_EQ(Run({Path("in.png"), QStringLiteral("-o"), Path("x.png"), QStringLiteral("--glow-low=999")}), 2);
  // The whole text is compared, with the command's name in front and the hint to --help on a line
  // of its own.
  EXPECT_EQ(err_, "animefx render: --glow-low must be from 0 to 255, not 999\nTry 'animefx render --help'.\n");
  // Two inputs cannot share one file, so the output has to be a folder. This comes out as a usage
  // error before either picture is rendered.
  EXPECT_EQ(Run({Path("in.png"), Path("in.png"), QStringLiteral("-o"), Path("x.png")}), 2);
  EXPECT_NE(err_.find("must name an existing folder"), std::string::npos);
  EXPECT_EQ(Run({Path("in.png"), QStringLiteral("-o"), Path("x.pgm")}), 2);
  EXPECT_NE(err_.find("PGM keeps only grey levels, not the colours"), std::string::npos) << err_;
  EXPECT_EQ(Run({Path("in.png"), QStringLiteral("-o"), Path("x.txt")}), 2);
  EXPECT_NE(err_.find("animefx cannot write 'txt' pictures"), std::string::npos) << err_;
  // With neither an extension nor --format there is nothing to tell the format by, and the command
  // refuses instead of picking one.
  EXPECT_EQ(Run({Path("in.png"), QStringLiteral("-o"), Path("x")}), 2);
  EXPECT_NE(err_.find("the output's name has no extension to tell the format"), std::string::npos) << err_;
  // After five refused runs the folder still holds the input alone, hidden files included.
  EXPECT_EQ(Files(), QStringList{"in.png"});
}

TEST_F(RenderCommand, AFailedPictureExitsWithOneAndLeavesNoFileBehind) {
  QFile notes(Path("notes.png"));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  // The name says PNG but the content is text, so the refusal has to come from reading the file,
  // not from its extension.
  notes.write("not a picture");
  notes.close();
  QFile existing(Path("existing.png"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("precious");
  // Closing writes the buffered text to disk. The command opens the file by its name and would
  // otherwise find it empty.
  existing.close();

  EXPECT_EQ(Run({Path("missing.png"), QStringLiteral("-o"), Path("out.png")}), 1);
  EXPECT_EQ(err_,
            "animefx render: cannot read '" + Path("missing.png").toStdString() + "': No such file or directory\n");
  // The output exists already and the input turns out to be unreadable. The old file must survive,
  // so it may not be opened for writing until there is something to write.
  EXPECT_EQ(Run({Path("notes.png"), QStringLiteral("-o"), Path("existing.png"), QStringLiteral("--glow")}), 1);
  EXPECT_EQ(err_, "animefx render: '" + Path("notes.png").toStdString() + "' is not a picture animefx can read\n");
  EXPECT_EQ(Run({Path("in.png"), QStringLiteral("-o"), Path("nowhere/out.png")}), 1);
  // rfind with position 0 tests whether the text starts with the given words. The reason that
  // follows them is left open.
  EXPECT_EQ(err_.rfind("animefx render: cannot write '" + Path("nowhere/out.png").toStdString() + "': ", 0), 0u)
      << err_;
  // One failure gives one line, without the hint to --help that usage errors carry.
  EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1);

  QFile kept(Path("existing.png"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("precious"));
  QStringList files = Files();
  files.sort();
  // Neither a partial out.png nor a temporary file remains after the three failures.
  EXPECT_EQ(files, Args({"existing.png", "in.png", "notes.png"}));
}

TEST_F(RenderCommand, OneBadPictureAmongSeveralDoesNotStopTheOthers) {
  QDir(dir_.path()).mkdir("out");
  // The bad picture comes first on purpose: stopping at the first failure would leave in.png
  // unrendered. The status is still 1, so a script learns that something failed.
  EXPECT_EQ(Run({Path("missing.png"), Path("in.png"), QStringLiteral("-o"), Path("out")}), 1);
  EXPECT_TRUE(QFileInfo::exists(Path("out/in.png")));
}

TEST_F(RenderCommand, TwoInputsOfOneNameDoNotOverwriteEachOthersOutput) {
  QDir(dir_.path()).mkpath("a");
  QDir(dir_.path()).mkpath("b");
  QDir(dir_.path()).mkpath("out");
  // Differs from source_ in size, so it would be noticed if the second picture had replaced the
  // first one's output.
  const Image other = testing_support::Opaque(testing_support::PatternImage(20, 10, 8));
  document::WritePicture(source_, Path("a/same.png"));
  document::WritePicture(other, Path("b/same.png"));
  EXPECT_EQ(Run({Path("a/same.png"), Path("b/same.png"), QStringLiteral("-o"), Path("out")}), 1);
  EXPECT_EQ(err_, "animefx render: not rendering '" + Path("b/same.png").toStdString() + "': its output '" +
                      Path("out/same.png").toStdString() + "' is also the output of '" +
                      Path("a/same.png").toStdString() + "'\n");
  // The first input of a name wins and is rendered as usual; the later one is refused.
  EXPECT_EQ(Difference(document::ReadPicture(Path("out/same.png")), source_), "");
}

TEST_F(RenderCommand, NeverWritesOverItsOwnInput) {
  // The folder given as output is the one the input lies in, so the output path works out to
  // in.png itself. This counts as a failed picture with status 1, not as a usage error.
  EXPECT_EQ(Run({Path("in.png"), QStringLiteral("-o"), dir_.path()}), 1);
  EXPECT_NE(err_.find("is that input itself"), std::string::npos) << err_;
  EXPECT_EQ(Difference(document::ReadPicture(Path("in.png")), source_), "");
}

TEST_F(RenderCommand, HelpAndVersion) {
  EXPECT_EQ(Run({QStringLiteral("--help")}), 0);
  EXPECT_EQ(out_.rfind("Usage: animefx render INPUT... -o OUTPUT [options]\n", 0), 0u);
  for (const char* option : {"--bleed", "--diffuse-low", "--soft-focus-opacity", "--light-start-color",
                             "--color-para-end", "--glow-radius", "--version", "--format", "--max-memory"})
    EXPECT_NE(out_.find(option), std::string::npos) << option;
  // Every radius states its range and its cap; the help states what a render
  // needs, as the estimate gives it.
  for (const char* radius : {"--diffuse-radius", "--soft-focus-radius", "--glow-radius"}) {
    const std::size_t at = out_.find(radius);
    // Must stop the test when the option is missing, since substr throws for a start beyond the
    // end of the text.
    ASSERT_NE(at, std::string::npos) << radius;
    // Cuts out one option's entry, up to the line where the next option begins. simplified() turns
    // line breaks and indents into single spaces, so the check does not depend on where the help
    // wraps.
    const QString line = QString::fromStdString(out_.substr(at, out_.find("\n  -", at) - at)).simplified();
    EXPECT_NE(line.toStdString().find("any whole number (4); above 10 acts as 10, below 0 as 0."), std::string::npos)
        << line.toStdString();
  }
  const std::string help = QString::fromStdString(out_).simplified().toStdString();
  EXPECT_NE(help.find("a render holds 2 full pictures of 4 bytes a pixel"), std::string::npos) << help;
  // Two pictures of 4 bytes a pixel take 2 GiB at 16384 x 16384 and 128 MiB at 4096 x 4096, so
  // both figures have to lie above that. They change whenever the memory estimate does.
  EXPECT_NE(help.find("with all six effects about 2.1 GiB at 16384 x 16384, 195.9 MiB at 4096 x 4096"),
            std::string::npos)
      << help;
  // The formats it names are the program's one set.
  std::string read;
  // Builds the expected list from the same table the program reads from, in the table's order, so
  // a new format needs no change here.
  for (const document::ReadFormat& format : document::ReadFormats())
    read += (read.empty() ? "" : ", ") + std::string(format.name);
  // The full stop after the last name matters: without it, extra formats at the end of the help's
  // list would go unnoticed.
  EXPECT_NE(help.find("Formats read: " + read + ". "), std::string::npos) << help;
  EXPECT_NE(help.find("svg, svgz"), std::string::npos) << help;
  EXPECT_EQ(Run({QStringLiteral("--version")}), 0);
  EXPECT_EQ(out_.rfind("animefx ", 0), 0u);
}

// The real program, with no display at all.
TEST_F(RenderCommand, TheProgramRendersWithoutADisplay) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  // Removed as well, because a platform chosen in the environment of the test run could hide that
  // the program needs a display.
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  process.setProcessEnvironment(env);
  // The macro has to expand to a string literal with the program's path, as QStringLiteral accepts
  // nothing else.
  process.start(QStringLiteral(ANIMEFX_PROGRAM), {QStringLiteral("render"), Path("in.png"), QStringLiteral("-o"),
                                                  Path("cli.png"), QStringLiteral("--glow")});
  // Waits up to 60 seconds, so a program that hangs fails the test instead of blocking it. Exit
  // status and code mean something only once the process has finished.
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  EffectSettings s;
  s.glow.on = true;
  EXPECT_EQ(Difference(document::ReadPicture(Path("cli.png")), oracle::Render(source_, s)), "");

  // The same QProcess can start again now that its first run has ended, and it keeps the
  // environment without a display.
  process.start(QStringLiteral(ANIMEFX_PROGRAM), {QStringLiteral("render"), QStringLiteral("--bogus")});
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 2);
}

}  // namespace

int main(int argc, char** argv) {
  // Lives until all tests have run. It is the application type without a GUI, so the tests that
  // run inside this process need no display either.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // Runs the tests defined further down as well: each TEST registers itself during static
  // initialisation, before main starts.
  return RUN_ALL_TESTS();
}

// --- Presets and the command that gives a look ---------------------------------

TEST_F(RenderCommand, APresetIsTheStartAndTheOptionsOverrideSingleValues) {
  EffectSettings look;
  look.glow = {true, 120, 240, 7, 60};
  look.light.on = true;
  look.light.end_x = 30;
  look.diffuse.low = 90;  // off, but kept
  // Writes the look to a file, since both the parser and the command take a preset by its path.
  document::WritePreset(look, Path("look.json"));

  // Works like Parsed, but with paths in the temporary folder. The parser itself opens the preset,
  // so the settings it returns already contain it.
  auto parsed = [&](std::initializer_list<const char*> options) {
    QStringList args = Args(options);
    args << Path("in.png") << QStringLiteral("-o") << Path("out.png");
    return ParseRenderArguments(args).settings;
  };
  // The whole look must come back, including the low value of diffuse, which is switched off and
  // has no influence on the picture.
  EXPECT_EQ(parsed({"--preset", Path("look.json").toUtf8().constData()}), look);

  const std::string preset = "--preset=" + Path("look.json").toStdString();
  // Starts from the preset and changes just what the options name. The rest, such as the 90 of
  // diffuse and the end point of light, must come through.
  EffectSettings expected = look;
  expected.glow.opacity = 15;
  expected.bleed.on = true;
  expected.bleed.strength = document::BleedStrength::kNormal;
  expected.diffuse.on = true;  // naming one of its values switches it on
  expected.diffuse.high = 210;
  EXPECT_EQ(parsed({preset.c_str(), "--glow-opacity=15", "--bleed=normal", "--diffuse-high=210"}), expected);
  // Where the preset stands among the options makes no difference.
  EXPECT_EQ(parsed({"--glow-opacity=15", "--bleed=normal", "--diffuse-high=210", preset.c_str()}), expected);

  // The render is the preset's look with the override.
  ASSERT_EQ(Run({Path("in.png"), QStringLiteral("-o"), Path("out.png"), QString::fromStdString(preset),
                 QStringLiteral("--glow-opacity=15")}),
            0)
      << err_;
  EffectSettings rendered = look;
  rendered.glow.opacity = 15;
  EXPECT_EQ(Difference(document::ReadPicture(Path("out.png")), oracle::Render(source_, rendered)), "");
}

// A preset that records the size of the picture it was made on has its
// gradient points fitted to each picture it renders; points named on the
// command line are that picture's own; --save-preset keeps the size.
TEST_F(RenderCommand, APresetsPointsFitEachPictureItIsRenderedOn) {
  EffectSettings look;
  look.light = {true, 10, -4, 26, 20, 0x00FFF2D2, 0x00000000, 60};
  look.color_para = {true, 26, 20, 4, 6, 0x002A1E46, 0x00FFFFFF, 40};
  // Made for 26 x 20 and rendered on 52 x 40, so both axes scale by 2. The other two files hold
  // the same look, one with the size of the picture itself and one with no size.
  document::WritePreset(look, Path("half.json"), document::PictureSize{26, 20});
  document::WritePreset(look, Path("same.json"), document::PictureSize{52, 40});
  document::WritePreset(look, Path("none.json"));
  const Image big = testing_support::Opaque(testing_support::PatternImage(52, 40, 7));
  document::WritePicture(big, Path("big.png"));
  EffectSettings doubled = look;
  // Each point is doubled, including those outside the picture: -4 becomes -8. Colours and opacity
  // do not scale.
  doubled.light.start_x = 20, doubled.light.start_y = -8, doubled.light.end_x = 52, doubled.light.end_y = 40;
  doubled.color_para.start_x = 52, doubled.color_para.start_y = 40, doubled.color_para.end_x = 8,
  doubled.color_para.end_y = 12;
  // A preset of the picture's own size and one without a size both leave the points as they are.
  const std::pair<const char*, EffectSettings> cases[] = {
      {"half.json", doubled}, {"same.json", look}, {"none.json", look}};
  for (const auto& [preset, expected] : cases) {
    SCOPED_TRACE(preset);
    ASSERT_EQ(Run({Path("big.png"), QStringLiteral("-o"), Path("out.png"), QStringLiteral("--preset"),
                   Path(QString::fromLatin1(preset))}),
              0)
        << err_;
    EXPECT_EQ(Difference(document::ReadPicture(Path("out.png")), oracle::Render(big, expected)), "");
  }
  EffectSettings given = doubled;
  // The end point from the command line stays at 5,7 and does not become 10,14, while the start
  // point from the preset is still doubled.
  given.light.end_x = 5, given.light.end_y = 7;
  ASSERT_EQ(Run({Path("big.png"), QStringLiteral("-o"), Path("out.png"), QStringLiteral("--preset"), Path("half.json"),
                 QStringLiteral("--light-end=5,7")}),
            0)
      << err_;
  EXPECT_EQ(Difference(document::ReadPicture(Path("out.png")), oracle::Render(big, given)), "");

  // There is no input here, so there is no picture to fit to. The saved file must hold the points
  // as the preset had them, with the size they belong to.
  ASSERT_EQ(Run({QStringLiteral("--preset"), Path("half.json"), QStringLiteral("--save-preset"), Path("again.json")}), 0);
  const document::Look again = document::ReadLook(Path("again.json"));
  EXPECT_EQ(again.made_for, (document::PictureSize{26, 20}));
  EXPECT_EQ(again.settings, look);
}

TEST_F(RenderCommand, BadPresetsAreUsageErrorsNamingTheFileAndKey) {
  QFile bad(Path("bad.json"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // Format and version are in order and one value is out of range, so the message must come from
  // checking that value.
  bad.write(R"({"format": "animefx-preset", "version": 1, "light": {"opacity": 101}})");
  bad.close();
  EXPECT_EQ(Run({Path("in.png"), QStringLiteral("-o"), Path("out.png"), QStringLiteral("--preset"), Path("bad.json")}),
            2);
  // The key is given with its section, light.opacity, after the path of the file, so the user can
  // find the place.
  EXPECT_NE(err_.find("--preset: '" + Path("bad.json").toStdString() + "': light.opacity must be from 0 to 100, not 101"),
            std::string::npos)
      << err_;
  // A missing preset gives status 2, unlike a missing input picture, which gives 1: without the
  // preset the arguments have no meaning for any picture.
  EXPECT_EQ(Run({Path("in.png"), QStringLiteral("-o"), Path("out.png"), QStringLiteral("--preset"), Path("none.json")}),
            2);
  EXPECT_NE(err_.find("No such file or directory"), std::string::npos) << err_;
  EXPECT_EQ(Run({Path("in.png"), QStringLiteral("-o"), Path("out.png"), QStringLiteral("--preset"), Path("bad.json"),
                 QStringLiteral("--preset"), Path("bad.json")}),
            2);
  EXPECT_FALSE(QFileInfo::exists(Path("out.png")));
}

TEST_F(RenderCommand, SavePresetWritesTheLookOfTheOptionsWithOrWithoutPictures) {
  // Neither input nor output is named. --save-preset makes that a complete command, though without
  // it both would be demanded.
  ASSERT_EQ(Run({QStringLiteral("--glow-radius=8"), QStringLiteral("--bleed=strong"), QStringLiteral("--save-preset"),
                 Path("saved.json")}),
            0)
      << err_;
  EffectSettings expected;
  expected.glow.on = true;
  expected.glow.radius = 8;
  expected.bleed = {true, document::BleedStrength::kStrong};
  EXPECT_EQ(document::ReadPreset(Path("saved.json")), expected);

  // Loads, overrides, renders and saves in one run. Both the picture and the saved file must show
  // the combined look, not the preset as it was loaded.
  ASSERT_EQ(Run({Path("in.png"), QStringLiteral("-o"), Path("out.png"), QStringLiteral("--preset"), Path("saved.json"),
                 QStringLiteral("--glow-opacity=30"), QStringLiteral("--save-preset=") + Path("again.json")}),
            0)
      << err_;
  expected.glow.opacity = 30;
  EXPECT_EQ(document::ReadPreset(Path("again.json")), expected);
  EXPECT_EQ(Difference(document::ReadPicture(Path("out.png")), oracle::Render(source_, expected)), "");

  // The arguments are correct but the file cannot be written, so this is a failure with status 1
  // and not a usage error.
  EXPECT_EQ(Run({QStringLiteral("--glow"), QStringLiteral("--save-preset"), Path("no/such/folder/x.json")}), 1);
  EXPECT_NE(err_.find("No such file or directory"), std::string::npos) << err_;
}

// The options OptionsFor gives for a look, read back by the command line,
// are that look: the values of switched-off effects, which do not change the
// picture, aside.
TEST(RenderArguments, TheOptionsOfALookGiveThatLookBack) {
  // The fixed seed gives the same 300 looks on every run.
  std::mt19937 rng(77);
  for (int i = 0; i < 300; ++i) {
    const EffectSettings look = testing_support::RandomSettings(rng, /*keep_design=*/true);
    QStringList args{QStringLiteral("INPUT.png"), QStringLiteral("-o"), QStringLiteral("OUTPUT.png")};
    for (const std::string& option : document::OptionsFor(look)) args << QString::fromStdString(option);
    // Begins with default settings and copies over the effects that are on. The values of an
    // effect that is off are expected back at their defaults, since the options do not carry them.
    EffectSettings expected;
    // A generic lambda, because each effect has a settings type of its own.
    auto keep_if_on = [](bool on, auto& field, const auto& value) {
      if (on) field = value;
    };
    keep_if_on(look.bleed.on, expected.bleed, look.bleed);
    keep_if_on(look.diffuse.on, expected.diffuse, look.diffuse);
    keep_if_on(look.soft_focus.on, expected.soft_focus, look.soft_focus);
    keep_if_on(look.light.on, expected.light, look.light);
    keep_if_on(look.color_para.on, expected.color_para, look.color_para);
    keep_if_on(look.glow.on, expected.glow, look.glow);
    // A failure prints the whole command line, so the look that broke can be tried by hand.
    EXPECT_EQ(ParseRenderArguments(args).settings, expected) << args.join(QLatin1Char(' ')).toStdString();
  }
}
