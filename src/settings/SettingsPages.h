#pragma once

// The C++ types of the Mode, Account, Subscription and Contact pages, for QML under the URI
// "Quorvel.Settings". Safe to call more than once.
namespace SettingsPages {
void registerTypes();
}
