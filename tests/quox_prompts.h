// What quox and squox show when they wait for the user, as the end-to-end
// tests wait for it on the screen or find it in the error output. Written
// here apart from the programs' own constants, so that a changed text fails.
#pragma once

#include <string>

namespace tests {

// quox asks for a new password when it encodes, and once more to confirm it.
inline const std::string NewPrompt = "Geben Sie ein Passwort ein ";
inline const std::string ConfirmPrompt = "Passwort bestetigen ";
// quox asks for the password of the file it decodes.
inline const std::string Prompt = "Geben Sie das Passwort ein ";
// squox pauses at a full screen.
inline const std::string Pause = "Weiter mit ENTER";

}  // namespace tests
