#pragma once
// Errors with causes and Result<T>, shared with the protocol library.
#include "protocol/util/result.hpp"
