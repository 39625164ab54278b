// The small C library's formatted output looks for a floating-point
// formatter through a weak reference. The firmware binds exactly one symbol,
// so the reference is satisfied here: no plugin prints floating point, and a
// floating-point conversion consumes its argument and prints nothing.
#include <stdarg.h>
#include <stdio.h>

struct _reent;
struct _prt_data_t;

extern "C" int _printf_float(struct _reent *, struct _prt_data_t *, FILE *,
                             int (*)(struct _reent *, FILE *, const char *, size_t), va_list *ap) {
    (void)va_arg(*ap, double);
    return 0;
}
