#pragma once

// The crash dialog registers its pictures at start-up and drops them at exit.
void ferrolet_init_resources();
void ferrolet_cleanup_resources();
