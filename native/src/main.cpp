// talvo-dedor: the desktop companion that records game clips.
#include "app/run.hpp"

int main(int argc, char** argv) { return talvo::app::run(argc, argv); }
