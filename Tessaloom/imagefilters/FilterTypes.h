// Every filter kind the application has, one type object each, in registration order, with
// what each kind holds while it works.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CFilterType;

std::vector<std::unique_ptr<CFilterType>> Create_filter_types();

// How many images of the size it makes a filter of the kind with that key holds beside the one
// it is given while it works, as measured (at least its result); 1 for a key of no kind.
unsigned Filter_working_images(const std::string& key);
