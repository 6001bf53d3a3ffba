#pragma once
// The engraver's entry: its boundary records (request, source notes,
// decisions) and the stages that build on them.

#include "engrave/records.hpp"
