// The program's entry: the form's steps, run from the command line.
#include "app/entry.hpp"
#include "app/main_sequence.hpp"

int main(int argc, char** argv) {
    return fernapp::run_fernapp(argc, argv, fernapp::main_sequence);
}
