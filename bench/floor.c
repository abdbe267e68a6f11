/*
 * The floor for cyfry's benchmark: the same dialogue done with nothing but
 * read(2) and write(2), without any buffering or formatting of a library.
 */
#include <stdint.h>
#include <unistd.h>

static char in[65536];
static size_t have, at;

/* The next byte of input, not yet taken, or -1 at the end of input. */
static int peek(void)
{
	if (at == have) {
		ssize_t n = read(0, in, sizeof in);
		if (n <= 0)
			return -1;
		have = (size_t)n;
		at = 0;
	}
	return (unsigned char)in[at];
}

static char *text(char *to, const char *s)
{
	while (*s)
		*to++ = *s++;
	return to;
}

static char *decimal(char *to, int64_t v)
{
	char digits[20];
	int n = 0;
	uint64_t m = v < 0 ? (uint64_t)-v : (uint64_t)v;

	if (v < 0)
		*to++ = '-';
	do
		digits[n++] = (char)('0' + m % 10);
	while ((m /= 10) != 0);
	while (n > 0)
		*to++ = digits[--n];
	return to;
}

int main(void)
{
	static const char prompt[] = "Wpisz dowolna liczbe calkowita: ";
	char out[64], *end;
	int64_t magnitude = 0, limit = 2147483647;
	int32_t value, rest;
	int c, negative = 0, count = 0;

	write(1, prompt, sizeof prompt - 1);

	while ((c = peek()) == ' ' || (c >= '\t' && c <= '\r'))
		at++;
	if (c == '+' || c == '-') {
		negative = c == '-';
		limit += negative;
		at++;
	}
	while ((c = peek()) >= '0' && c <= '9') {
		magnitude = magnitude * 10 + (c - '0');
		if (magnitude > limit)
			magnitude = limit;
		at++;
	}
	value = (int32_t)(negative ? -magnitude : magnitude);

	rest = value;
	do
		count++;
	while ((rest /= 10) != 0);

	end = text(out, "Liczba ");
	end = decimal(end, value);
	end = text(end, " zawiera ");
	end = decimal(end, count);
	end = text(end, " cyfr");
	write(1, out, (size_t)(end - out));
	return 0;
}
