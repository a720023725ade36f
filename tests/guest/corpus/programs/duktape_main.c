/* Duktape, an ECMAScript interpreter, running a script of ours: numbers,
   strings, objects, arrays and their sorts, closures, regular expressions,
   JSON and the Math object, each printing what it computed.  The script
   throws nothing (see setjmp.h). */
#include <stdio.h>
#include <string.h>

#include "duktape.h"

static const char SCRIPT[] =
    "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
    "print('fib', fib(22));\n"
    "var primes = [], sieve = [];\n"
    "for (var i = 2; i < 30000; i++) {\n"
    "  if (!sieve[i]) { primes.push(i); for (var j = i * i; j < 30000; j += i) sieve[j] = true; }\n"
    "}\n"
    "print('primes', primes.length, primes[primes.length - 1]);\n"
    "var words = [];\n"
    "var seed = 12345;\n"
    "function rnd() { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed; }\n"
    "for (var i = 0; i < 3000; i++) {\n"
    "  var w = '';\n"
    "  for (var k = 0; k < 3 + rnd() % 6; k++) w += String.fromCharCode(97 + rnd() % 26);\n"
    "  words.push(w);\n"
    "}\n"
    "words.sort();\n"
    "print('sorted', words[0], words[1500], words[2999]);\n"
    "var counts = {};\n"
    "words.forEach(function (w) { var c = w.charAt(0); counts[c] = (counts[c] || 0) + 1; });\n"
    "print('counts', JSON.stringify(counts));\n"
    "var nums = words.map(function (w, i) { return (w.length * 7919 + i * 31) % 1000; });\n"
    "nums.sort(function (a, b) { return a - b; });\n"
    "print('numbers', nums[0], nums[1000], nums.reduce(function (a, b) { return a + b; }, 0));\n"
    "var text = words.join(' ');\n"
    "var matches = text.match(/\\b[aeiou][a-z]*[aeiou]\\b/g);\n"
    "print('regexp', matches.length, matches[0], text.replace(/([a-c])([x-z])/g, '$2$1').length);\n"
    "var tree = null;\n"
    "function insert(t, v) { if (!t) return { v: v, l: null, r: null };\n"
    "  if (v < t.v) t.l = insert(t.l, v); else t.r = insert(t.r, v); return t; }\n"
    "function depth(t) { return t ? 1 + Math.max(depth(t.l), depth(t.r)) : 0; }\n"
    "for (var i = 0; i < 4000; i++) tree = insert(tree, rnd() % 100000);\n"
    "print('tree', depth(tree));\n"
    "var json = JSON.stringify({ words: words.slice(0, 200), nums: nums.slice(0, 200), nested: { a: [1, 2, { b: 'c' }] } });\n"
    "var back = JSON.parse(json);\n"
    "print('json', json.length, back.words[199], back.nested.a[2].b);\n"
    "var acc = 0;\n"
    "for (var i = 1; i < 20000; i++) acc += Math.sin(i) * Math.sqrt(i) / Math.log(i + 1);\n"
    "print('math', acc.toFixed(6), Math.pow(2, 0.5).toPrecision(12), Math.atan2(3, 4), Math.floor(-2.5));\n"
    "print('format', (1234.5678).toString(16), (0.000001234).toExponential(3), 1e21, 1 / 3, -0 === 0);\n"
    "function counter() { var n = 0; return function () { return ++n; }; }\n"
    "var cs = []; for (var i = 0; i < 100; i++) cs.push(counter());\n"
    "var total = 0; for (var r = 0; r < 50; r++) for (var i = 0; i < 100; i++) total += cs[i]();\n"
    "print('closures', total);\n"
    "var s = ''; for (var i = 0; i < 2000; i++) s += (i % 10);\n"
    "print('strings', s.length, s.indexOf('789012'), s.split('5').length, s.substring(100, 110).toUpperCase());\n";

static duk_ret_t print(duk_context* ctx) {
    duk_push_string(ctx, " ");
    duk_insert(ctx, 0);
    duk_join(ctx, duk_get_top(ctx) - 1);
    printf("%s\n", duk_safe_to_string(ctx, -1));
    return 0;
}

int main(void) {
    unsigned short cw = 0x027F;
    __asm__ volatile("fldcw %0" : : "m"(cw));
    duk_context* ctx = duk_create_heap_default();
    if (!ctx) {
        printf("no heap\n");
        return 1;
    }
    duk_push_c_function(ctx, print, DUK_VARARGS);
    duk_put_global_string(ctx, "print");
    duk_eval_string_noresult(ctx, SCRIPT);
    duk_destroy_heap(ctx);
    printf("done\n");
    return 0;
}
