#include "quox/command_line.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "console/usage.h"
#include "platform/dos_error.h"
#include "platform/file.h"
#include "platform/process.h"
#include "quox/decode.h"
#include "quox/encode.h"
#include "quox/password.h"
#include "quox/pipeline_files.h"

namespace quox {

namespace {

constexpr std::string_view UsageScreen[] = {
    "",
    "Ein 1 - 3750 Byte (max 30000 Bit) Codierer und Decodierer (V 3.0)",
    "",
    "QUOX  [quelle]  [ziel]  [cod/dec]  [byte]",
    "",
    "  quelle       Quelldatei",
    "  ziel         Zieldatei",
    "  cod/dec      Codieren Decodieren",
    "  byte         Mit wieviel Byte es verschlüselt werden soll (nur bei cod)",
    "",
    "Das Passwort darf max 255 Zeichen lang sein",
    "",
    "  -                      als quelle die Standardeingabe, als ziel die Standardausgabe",
    "  --password-file DATEI  das Passwort aus der ersten Zeile der Datei, ohne zu fragen",
    "  --password-fd N        das Passwort aus der ersten Zeile des Deskriptors N",
    "  --                     Ende der Optionen",
    "",
    "(C) 2026 Das quox-Team",
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A failure message, and the status that tells a script the work is not done.
int refuse(console::Console& console, std::string_view message) {
  console.writeMessage(message);
  return platform::ExitNotDone;
}

// The checks of the source and the target names and of the current
// directory, before the passwords and the work, not after them; 0 when they
// pass. The target's place is found here once (state.targetPlace), and the
// result goes there, whatever is planted under its names meanwhile.
int checkSourceAndTarget(RunState& state, console::Console& console) {
  if (writesStandardOutput(state)) {
    // Bytes of an encoded or decoded file would only garble a screen.
    if (console.resultStreamIsTerminal())
      return refuse(console,
                    "Die Standardausgabe ist ein Terminal: leiten Sie sie in eine Datei oder ein Programm um");
    if (readsStandardInput(state)) {
      if (const std::optional<std::string> refusal = workingDirectoryRefusal()) return refuse(console, *refusal);
      state.targetPlace = platform::TargetPlace::forStream(state.targetName);
      return 0;
    }
  }
  std::optional<platform::TargetPlace> place =
      writesStandardOutput(state) ? std::optional(platform::TargetPlace::forStream(state.targetName))
                                  : platform::TargetPlace::find(state.targetName);
  // The working files belong to the runs; a source or target among them
  // would be read while it is written, or removed under the run.
  auto workingFile = [&](const std::string& name) {
    return refuse(console, "Datei " + name + " ist eine Arbeitsdatei von quox");
  };
  const bool named = !readsStandardInput(state);
  if (named && isWorkingFile(state.sourceName, state.source)) return workingFile(state.sourceName);
  if (!writesStandardOutput(state)) {
    if (place && isWorkingFile(*place)) return workingFile(state.targetName);
    // A link the kernel would not follow for this user leads nowhere.
    if (!place || !targetCanBeWritten(*place))
      return refuse(console, "Datei " + state.targetName + " kann nicht geschrieben werden");
    // Put in place by a rename, the result would leave the old contents
    // under the other names.
    if (named && replacesASourceOfMoreNames(*place, state.source))
      return refuse(console, "Datei " + state.targetName + " hat mehrere Namen (harte Links)");
  }
  if (const std::optional<std::string> refusal = workingDirectoryRefusal()) return refuse(console, *refusal);
  state.targetPlace = std::move(*place);
  return 0;
}

// Opens the source, once, to be held for the run; 0, or the status after the
// message. One that is there but cannot be read (no read permission, a
// directory, a device or FIFO) is told from one that is missing; any other
// failure (too many open files) is the fatal error report of the open.
int openSource(RunState& state, console::Console& console) {
  if (readsStandardInput(state)) return 0;  // copied once the directory is claimed
  const int openError = platform::File::tryOpen(state.sourceName, platform::Access::ReadOnly, state.source);
  if (openError == platform::dos::FileNotFound || openError == platform::dos::PathNotFound)
    return refuse(console, "Datei " + state.sourceName + " nicht vorhanden");
  if (openError == platform::dos::AccessDenied)
    return refuse(console, "Datei " + state.sourceName + " kann nicht gelesen werden");
  if (openError != 0) throw platform::DosError(openError, platform::site::Open, state.sourceName);
  return 0;
}

// Converts the depth text (empty: none, 0) into state.coding.keyDepth; 0, or
// the status after the message.
int takeDepth(RunState& state, console::Console& console, const std::string& depthText) {
  state.coding.keyDepth = 0;
  if (depthText.empty()) return 0;
  std::int32_t value = 0;
  if (!convertDepthText(depthText, value)) return refuse(console, "Es können nur Zahlen eingegeben werden");
  if (value < 0) return refuse(console, "Zagl zu klein");
  if (value > container::ContainerHeader::MaxKeyDepth) return refuse(console, "Zahl zu groß");
  state.coding.keyDepth = value;
  return 0;
}

// Where the password comes from: a file or a descriptor, read now, before
// any work; or the keys, from the terminal when standard input carries the
// data. 0, or the status after the message.
int preparePassword(RunState& state, console::Console& console, const PasswordOption& password) {
  if (readsStandardInput(state)) {
    if (console.keysFromTerminal())
      return refuse(console,
                    "Die Standardeingabe ist ein Terminal: die Daten müssen aus einer Datei oder einem "
                    "Programm kommen");
    if (!console.takeKeysFromTerminal() && password.source == PasswordOption::Source::None)
      return refuse(console,
                    "Kein Terminal für das Passwort: geben Sie es mit --password-file oder --password-fd an");
  }
  if (password.source == PasswordOption::Source::None) return 0;
  if (const std::optional<std::string> refusal = takeGivenPassword(state, password))
    return refuse(console, *refusal);
  return 0;
}

// Validates steps 2 to 5 of the command line, `modeText` the third argument
// and `depthText` the fourth (empty with three), and hands over; returns the
// exit status.
int validateAndDispatch(RunState& state, console::Console& console, const PasswordOption& password,
                        const std::string& modeText, const std::string& depthText) {
  if (const int refused = openSource(state, console)) return refused;
  if (const int refused = takeDepth(state, console, depthText)) return refused;

  const bool encode = modeText == "cod" || modeText == "COD";
  const bool decode = modeText == "dec" || modeText == "DEC";
  if (encode && state.coding.keyDepth == 0) return refuse(console, "Die Verschlüslungstiefe fehlt");
  if (!encode && !decode) return refuse(console, "Ungüldige Option - " + modeText);

  if (const int refused = checkSourceAndTarget(state, console)) return refused;
  if (const int refused = preparePassword(state, console, password)) return refused;
  return encode ? encodeFile(state, console) : decodeFile(state, console);
}

}  // namespace

bool convertDepthText(std::string_view text, std::int32_t& value) {
  value = 0;
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  const bool hex = at < text.size() && text[at] == '$';
  if (hex) ++at;
  if (at == text.size()) return false;

  std::uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    const int digit = hex ? hexDigit(text[at]) : (text[at] >= '0' && text[at] <= '9' ? text[at] - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    if (hex ? magnitude > 0xFFFFFFFFull : magnitude > 0x7FFFFFFFull) return false;
  }
  // Hexadecimal values are 32-bit two's complement: the top bit makes them negative.
  std::int64_t result = hex ? static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude))
                            : static_cast<std::int64_t>(magnitude);
  if (negative) result = -result;
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(result));
  return true;
}

namespace {

// The command line split: the options, which stand anywhere before "--", and
// the arguments, everything else and all after "--".
struct Split {
  std::vector<std::string> arguments;
  PasswordOption password;
  bool optionsEnded = false;  // a "--" stood among them
  std::optional<std::string> refusal;
};

// The password options and their sources.
constexpr std::pair<std::string_view, PasswordOption::Source> PasswordOptions[] = {
    {"--password-file", PasswordOption::Source::File},
    {"--password-fd", PasswordOption::Source::Descriptor},
};

// Takes the password option `name` with `value` into `result`; a second one
// is refused, the first refusal being the one said.
void takePassword(Split& result, PasswordOption::Source source, const std::string& value) {
  if (result.password.source != PasswordOption::Source::None && !result.refusal)
    result.refusal = "Nur eine der Optionen --password-file und --password-fd";
  result.password = {source, value};
}

Split split(const std::vector<std::string>& args) {
  Split result;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (result.optionsEnded) {
      result.arguments.push_back(arg);
      continue;
    }
    if (arg == "--") {
      result.optionsEnded = true;
      continue;
    }
    const auto* option = std::find_if(
        std::begin(PasswordOptions), std::end(PasswordOptions),
        [&arg](const auto& o) { return arg == o.first || arg.rfind(std::string(o.first) + "=", 0) == 0; });
    if (option == std::end(PasswordOptions)) {
      result.arguments.push_back(arg);
    } else if (arg.size() > option->first.size()) {  // --password-file=FILE
      takePassword(result, option->second, arg.substr(option->first.size() + 1));
    } else if (i + 1 < args.size()) {  // --password-file FILE
      takePassword(result, option->second, args[++i]);
    } else if (!result.refusal) {
      result.refusal = "Der Option " + std::string(option->first) + " fehlt ihr Wert";
    }
  }
  return result;
}

}  // namespace

int runCommandLine(RunState& state, console::Console& console, const std::vector<std::string>& args) {
  const Split line = split(args);
  if (line.refusal) return refuse(console, *line.refusal);
  const std::vector<std::string>& arguments = line.arguments;
  switch (arguments.size()) {
    case 0: return refuse(console, "Erforderlicher Parameter fehlt");
    case 1:
      if (!line.optionsEnded && console::asksForUsage(arguments[0]))
        return console::showUsage(console, UsageScreen);
      if (!line.optionsEnded && console::asksForVersion(arguments[0]))
        return console::showVersion(console, "quox");
      return refuse(console, "Falscher Parameter");
    case 2: return refuse(console, "Zu wenig Parameter");
    case 3:
    case 4: {
      state.sourceName = arguments[0];
      state.targetName = arguments[1];
      // Names are host paths and stay whole; the other texts keep their
      // limit of MaxTextLength characters.
      return validateAndDispatch(state, console, line.password, arguments[2].substr(0, MaxTextLength),
                                 arguments.size() == 4 ? arguments[3].substr(0, MaxTextLength) : std::string());
    }
    default: return refuse(console, "Zu viele Parameter");
  }
}

}  // namespace quox
