/*
 * Works out where each picture of a render goes and finds collisions from file status, before any
 * picture is handled. Mistakes in the command line as a whole throw UsageError, while a problem
 * with one picture into a folder, or with the files it would read or write, is stored in its
 * refusal so that the others can go on. The order matters: the line's own rules come first, then
 * the identity of every input, then each target against all inputs and the earlier targets, and
 * last the preset against both.
 */
#include "cli/render_plan.h"

#include <sys/stat.h>

#include <optional>

#include "cli/usage_error.h"
#include "document/picture_files.h"
#include "document/picture_formats.h"

namespace cli {
namespace {

using document::FilePath;

// Inode numbers are unique only within one device, so both fields are needed to tell whether two
// names reach the same file.
struct FileId {
  dev_t device;
  ino_t inode;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// stat follows symbolic links, so a link yields the identity of what it points to. Any failure, a
// dangling link included, counts as absent, and `mode` is then left untouched, so callers
// initialise it.
std::optional<FileId> IdOf(const FilePath& path, mode_t* mode = nullptr) {
  struct stat st;
  if (::stat(path.CString(), &st) != 0) return std::nullopt;
  if (mode) *mode = st.st_mode;
  return FileId{st.st_dev, st.st_ino};
}

// What a target name will be once written: the existing file it names, or
// a name in a folder; two targets with equal keys are the same file.
struct TargetKey {
  std::optional<FileId> file;    // the target exists
  std::optional<FileId> folder;  // its folder exists
  QByteArray name;               // the last component, or the whole name when the folder is missing
  friend bool operator==(const TargetKey&, const TargetKey&) = default;
};

// Fills just the fields that decide identity, so that default equality works. With folder out
// present but no a.png in it, "out/a.png" and "./out/a.png" both become {none, id of out, "a.png"}
// and match; an existing target is its id alone, so two hard links match under different names.
TargetKey KeyOf(const FilePath& target, const std::optional<FileId>& existing) {
  if (existing) return {existing, std::nullopt, {}};
  if (const auto folder = IdOf(target.Folder())) return {std::nullopt, folder, target.LastComponent()};
  return {std::nullopt, std::nullopt, target.Bytes()};
}

std::string Quoted(const QByteArray& name) { return FilePath::FromBytes(name).Quoted(); }

std::string Source(const QByteArray& input) { return input == "-" ? "standard input" : Quoted(input); }

// The target's name in a folder: the input's own name, with the format's
// extension when the format was chosen.
QByteArray NameInFolder(const QByteArray& input, const QByteArray& format) {
  QByteArray name = FilePath::FromBytes(input).LastComponent();
  if (format.isEmpty()) return name;
  const qsizetype dot = name.lastIndexOf('.');
  // Only the last extension goes: with format "png", "photo.tiff" becomes "photo.png". A dot at
  // position 0 starts a hidden file's name, so ".scan" becomes ".scan.png" and not ".png".
  if (dot > 0) name.truncate(dot);
  return name + '.' + format;
}

}  // namespace

RenderPlan PlanRender(const QByteArrayList& inputs, const QByteArray& output, const QByteArray& format, int input_fd,
                      const QByteArray& save_preset) {
  const qsizetype count = inputs.size();
  if (save_preset == "-" && output == "-")
    throw UsageError("--save-preset - and -o - would both write to standard output");
  for (const QByteArray& input : inputs)
    if (input == "-" && count > 1)
      throw UsageError("standard input ('-') can only be the one input, not one of " + std::to_string(count));

  RenderPlan plan;
  const FilePath out = FilePath::FromBytes(output);
  mode_t out_mode = 0;
  // "-" is never looked up as a file name here. When nothing has the output's name, out_mode stays
  // 0 and out_is_folder is false.
  const bool out_is_folder = output != "-" && IdOf(out, &out_mode) && S_ISDIR(out_mode);
  plan.into_folder = count > 1 || (count > 0 && out_is_folder);
  if (output == "-" && count > 1)
    throw UsageError("standard output ('-o -') takes one picture, not " + std::to_string(count));
  // One input goes into a folder only if that folder exists, so this can fail only with several
  // inputs, as the message says.
  if (plan.into_folder && !out_is_folder)
    throw UsageError("with several inputs, -o must name an existing folder (" + Quoted(output) + " is not one)");
  if (plan.into_folder && inputs.front() == "-")
    throw UsageError("a picture from standard input needs an output file name, or '-o -'");
  // With a single target an unusable format means nothing can be rendered, so it is a usage error.
  // Into a folder, the same check is made for each picture below and refuses that picture alone.
  if (count > 0 && !plan.into_folder && output != "-") {
    const QByteArray chosen = format.isEmpty() ? out.Suffix() : format;
    if (chosen.isEmpty())
      throw UsageError(Quoted(output) +
                       ": the output's name has no extension to tell the format (use .png, .bmp, .jpg, .ppm, ... "
                       "or --format)");
    if (const std::string refusal = document::FormatRefusal(chosen); !refusal.empty())
      throw UsageError(Quoted(output) + ": " + refusal);
  }

  // Every input's identity; standard input's when it is a file.
  std::vector<std::optional<FileId>> input_ids;
  // All identities are gathered before any target is checked, since a target may be an input that
  // comes later in the line. An input without one still gets an empty entry, keeping input_ids in
  // step with inputs.
  for (const QByteArray& input : inputs) {
    if (input == "-") {
      struct stat st;
      // With "< a.png" standard input is a regular file, and its identity lets "-o a.png" be
      // caught. A pipe or terminal has nothing to compare.
      const bool file = ::fstat(input_fd, &st) == 0 && S_ISREG(st.st_mode);
      input_ids.push_back(file ? std::optional<FileId>(FileId{st.st_dev, st.st_ino}) : std::nullopt);
    } else {
      input_ids.push_back(IdOf(FilePath::FromBytes(input)));
    }
  }

  std::vector<TargetKey> keys;
  for (qsizetype i = 0; i < count; ++i) {
    PlannedPicture picture;
    picture.input = inputs[i];
    if (!plan.into_folder) {
      picture.target = output;
      picture.format =
          output == "-" ? (format.isEmpty() ? QByteArray("png") : format) : (format.isEmpty() ? out.Suffix() : format);
    } else {
      picture.target = out.Join(NameInFolder(inputs[i], format)).Bytes();
      picture.format = format.isEmpty() ? FilePath::FromBytes(picture.target).Suffix() : format;
    }
    // The first reason found stands: each later check runs only while this is empty.
    std::string& refusal = picture.refusal;
    const FilePath input = FilePath::FromBytes(picture.input);
    const FilePath target = FilePath::FromBytes(picture.target);

    mode_t input_mode = 0;
    if (picture.input != "-" && IdOf(input, &input_mode) && !S_ISREG(input_mode))
      refusal = "cannot read " + input.Quoted() + ": not a regular file (" + document::KindOfFile(input_mode) + ")";

    if (picture.target != "-") {
      mode_t target_mode = 0;
      const std::optional<FileId> target_id = IdOf(target, &target_mode);
      const TargetKey key = KeyOf(target, target_id);
      // Requiring target_id matters: two empty optionals compare equal, so without it a new target
      // would match any input that could not be found.
      for (qsizetype j = 0; j < count && refusal.empty() && target_id; ++j) {
        if (input_ids[j] != target_id) continue;
        const std::string input_name = inputs[j] == "-" ? "standard input" : Quoted(inputs[j]);
        refusal = "not rendering " + Source(picture.input) + ": its output " + target.Quoted() +
                  (j == i ? " is that input itself" : " is the input " + input_name);
      }
      // Inputs a/x.png and b/x.png both give x.png in the folder; the first keeps the name and the
      // second is refused.
      for (qsizetype j = 0; j < i && refusal.empty(); ++j)
        if (keys[static_cast<std::size_t>(j)] == key)
          refusal = "not rendering " + Source(picture.input) + ": its output " + target.Quoted() +
                    " is also the output of " + Source(inputs[j]);
      // The key is stored even for a refused picture, so that keys[j] belongs to picture j. A
      // later picture with the same target is therefore refused too.
      keys.push_back(key);
      if (refusal.empty() && target_id && !S_ISREG(target_mode))
        refusal =
            "cannot write " + target.Quoted() + ": not a regular file (" + document::KindOfFile(target_mode) + ")";
      if (refusal.empty() && plan.into_folder) {
        if (picture.format.isEmpty())
          refusal = "cannot write " + target.Quoted() +
                    ": its name has no extension to tell the format (choose one "
                    "with --format)";
        else if (const std::string why = document::FormatRefusal(picture.format); !why.empty())
          refusal = "cannot write " + target.Quoted() + ": " + why + " (choose another with --format)";
      }
    }
    plan.pictures.push_back(std::move(picture));
  }

  // The preset is written first: a file it would replace can be no input
  // and no picture's target.
  if (!save_preset.isEmpty() && save_preset != "-") {
    const FilePath preset = FilePath::FromBytes(save_preset);
    const std::optional<FileId> preset_id = IdOf(preset);
    const TargetKey key = KeyOf(preset, preset_id);
    // As above, preset_id is tested first so that a new preset does not match an input without an
    // identity.
    for (qsizetype j = 0; j < count; ++j)
      if (preset_id && input_ids[static_cast<std::size_t>(j)] == preset_id)
        throw UsageError("--save-preset " + preset.Quoted() + " is the input " + Source(inputs[j]) +
                         "; the preset would replace the picture");
    for (qsizetype j = 0; j < count; ++j) {
      const PlannedPicture& picture = plan.pictures[static_cast<std::size_t>(j)];
      // The target is tested before keys is read, because a picture for standard output stored no
      // key. KeyOf also catches a preset and a target that name the same file before it exists.
      if (picture.target != "-" && keys[static_cast<std::size_t>(j)] == key)
        throw UsageError("--save-preset " + preset.Quoted() + " is also the output " +
                         FilePath::FromBytes(picture.target).Quoted() + " of " + Source(picture.input));
    }
  }
  return plan;
}

}  // namespace cli
