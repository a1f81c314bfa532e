// The floor a fresh ddtool is measured against: a plain C++ hello world.
#include <iostream>

int main() { std::cout << "hello, world\n"; }
