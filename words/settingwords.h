// The sentences of what the connection setting's reader found wrong, apart from the rest of
// the words so that the reader and the settings module link nothing of the import.
#pragma once

#include <string>

#include "reason.h"

namespace osmerin {

// The sentence of a setting's reason (Why::Setting...), in the user's language; empty for
// any other reason.
std::string SettingReasonText(const Reason& reason);

}  // namespace osmerin
