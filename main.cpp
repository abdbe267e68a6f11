#include <cstdint>
#include <iostream>

std::int32_t liczba;
std::int32_t ile;
std::int32_t przechowana;

int main()
{
	// Let the streams keep their own buffers rather than go through C stdio
	// a character at a time. cin stays tied to cout, so the prompt is still
	// flushed before the program waits for input.
	std::ios::sync_with_stdio(false);

	std::cout << "Wpisz dowolna liczbe calkowita: ";
	std::cin >> liczba;
	przechowana = liczba;

	// Division truncates toward zero, so a negative value reaches 0 in as
	// many passes as its magnitude has digits; the magnitude itself, which
	// -2147483648 lacks in 32 bits, is never needed.
	do {
		liczba /= 10;
		ile++;
	} while (liczba != 0);

	std::cout << "Liczba " << przechowana << " zawiera " << ile << " cyfr";

	// Output that did not arrive in full must not pass for success.
	std::cout.flush();
	return std::cout ? 0 : 1;
}
