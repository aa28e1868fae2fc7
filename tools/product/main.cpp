/*
 * Starts the app with the tools' hooks and returns its exit code.
 */
#include "app/app.hpp"
#include "tools/product/product_hooks.hpp"

int main(int argc, char** argv) { return app::run(argc, argv, tools::productHooks()); }
