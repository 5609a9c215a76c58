// Every skin image the application's windows, steps and filter panels ask for by name.
#pragma once

#include <string>
#include <vector>

namespace skin_names
{
// A button family: the stem and the states that some window sets on it.
struct SFamily
{
    const char* stem;
    std::vector<const char*> states;
};

const std::vector<const char*> three = {"normal", "pressed", "hot"};
const std::vector<const char*> four = {"normal", "pressed", "hot", "disabled"};
// The welcome page's two tiles use their pressed image as hover image too.
const std::vector<const char*> two = {"normal", "pressed"};

const SFamily families[] = {
    {"button_minimize", three},
    {"button_close", three},
    {"button_start", two},
    {"button_load_project", two},
    {"button_navigator_add_photos", three},
    {"button_navigator_add_filters", four},
    {"button_navigator_setup", four},
    {"button_navigator_process", four},
    {"round_button", three},
    {"rect_button", three},
    {"rect_border_button", three},
    {"plus_button", three},
    {"up_array_button", three},
    {"down_array_button", three},
    {"left_array_button", four},
    {"right_array_button", four},
};

const char* const backgrounds[] = {"welcome_background", "add_photos_background", "add_filters_background",
                                   "setup_background",   "create_filter_background", "edit_filter_background"};

const char* const slider_images[] = {"slider_background", "slider_thumb"};

inline std::vector<std::string> asked_for_names()
{
    std::vector<std::string> names;
    for (const char* name : backgrounds)
        names.emplace_back(name);
    for (const char* name : slider_images)
        names.emplace_back(name);
    for (const SFamily& f : families)
        for (const char* state : f.states)
            names.push_back(std::string(f.stem).append("_").append(state));
    return names;
}
}
