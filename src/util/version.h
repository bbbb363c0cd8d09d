// Build-version constants shown in the About window.
#pragma once

namespace AutoVersion {

// Date version types
static const char DATE[] = "09";
static const char MONTH[] = "03";
static const char YEAR[] = "2020";
static const char UBUNTU_VERSION_STYLE[] = "20.03";

// Software status
static const char STATUS[] = "alpha";
static const char STATUS_SHORT[] = "a";

// Standard version type
static const long MAJOR = 3;
static const long MINOR = 0;
static const long BUILD = 0;
static const long REVISION = 0;

static const char FULLVERSION_STRING[] = "3.0.0.0";

// Where the program lives and whom to write to (About window, file headers).
static const char WEBSITE[] = "https://vorn.example.org";
static const char CONTACT[] = "vorn@example.org";

}  // namespace AutoVersion
