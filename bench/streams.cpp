// Reference for the benchmark: a program that starts the standard streams
// and does nothing else, the least any program reading std::cin can cost.
#include <iostream>

int main() { return 0; }
