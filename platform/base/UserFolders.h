// The user's own folders as the desktop's base-directory rules place them. Read from the
// environment on every call, so that a test may point them elsewhere at any time.
#pragma once

#include <string>

// $HOME when it is an absolute path, else the account's home; empty when neither is known.
std::string Get_home_folder();
// Where a program keeps its settings: $XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config; empty when there is no home.
std::string Get_config_folder();
// Where a program keeps what it should keep between runs but that is no document or
// setting, logs among them: $XDG_STATE_HOME when it is an absolute path, else
// ~/.local/state; empty when there is no home.
std::string Get_state_folder();
