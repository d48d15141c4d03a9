// Everything a user of the metadata library needs.
#pragma once

#include "orvandel/error.hpp"
#include "orvandel/image_metadata.hpp"
#include "orvandel/read_write.hpp"
#include "orvandel/xml_text.hpp"
