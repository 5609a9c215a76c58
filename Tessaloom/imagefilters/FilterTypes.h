// Every filter kind the application has, one type object each, in registration order.
#pragma once

#include <memory>
#include <vector>

class CFilterType;

std::vector<std::unique_ptr<CFilterType>> Create_filter_types();
