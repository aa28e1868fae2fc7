#include "app/app.hpp"
#ifdef __ANDROID__
#include <SDL2/SDL_main.h>  // main becomes SDL_main, called by SDL's activity in libmain.so
#endif
#include "busline/product_hooks.hpp"

int main(int argc, char** argv) { return app::run(argc, argv, tools::productHooks()); }
