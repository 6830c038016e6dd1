#include "config/run_settings.h"

RunSettings run_settings;

void reset_run_settings() { run_settings = RunSettings{}; }
