/* The game x86emu runs: a real-mode program (gcc -m16, one 64 KiB segment)
   of board and puzzle tasks, each printing what it found through the
   driver's interrupt 60h.  Two tasks fail on purpose: one divides by zero
   four calls deep, one raises the driver's error interrupt 61h from deep in
   a search.  The driver leaves the emulator by longjmp at either and starts
   the program again; `next_task` (in memory the restart keeps) makes it go
   on with the task after.  Built by corpus/CMakeLists.txt into game16.bin. */

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;

__asm__(".section .text.start, \"ax\"\n"
        ".globl _start\n"
        "_start:\n"
        "    movw %cs, %ax\n"
        "    movw %ax, %ds\n"
        "    movw %ax, %es\n"
        "    movw %ax, %ss\n"
        "    movl $0xFFF0, %esp\n"
        "    calll run_tasks\n"
        "    hlt\n"
        ".text\n");

/* Interrupt 60h: AH 0 prints the character in AL, 1 the text at DS:SI, 2
   the signed number in EBX.  Interrupt 61h: the task failed with the code
   in EAX. */
static void put_char(char c) { __asm__ volatile("int $0x60" : : "a"((u32)(u8)c) : "memory"); }
static void put(const char* s) { __asm__ volatile("int $0x60" : : "a"(0x100u), "S"(s) : "memory"); }
static void put_num(int v) { __asm__ volatile("int $0x60" : : "a"(0x200u), "b"(v) : "memory"); }
static void fail(int code) { __asm__ volatile("int $0x61" : : "a"(code) : "memory"); }
static void line(const char* label, int v) {
    put(label);
    put_char(' ');
    put_num(v);
    put_char('\n');
}

static u32 seed = 12345;
static u32 next_random(void) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
}

/* Connect four on a 7 x 6 board: the engine plays both sides with an
   alpha-beta search of fixed depth over a count of open lines. */
enum { COLUMNS = 7, ROWS = 6 };
static u8 board[COLUMNS][ROWS];
static u8 height[COLUMNS];
static u32 nodes;

static int wins(int c, int r, int who) {
    static const int dc[4] = {1, 0, 1, 1}, dr[4] = {0, 1, 1, -1};
    for (int d = 0; d < 4; ++d) {
        int n = 1;
        for (int s = -1; s <= 1; s += 2)
            for (int k = 1; k < 4; ++k) {
                int x = c + s * k * dc[d], y = r + s * k * dr[d];
                if (x < 0 || x >= COLUMNS || y < 0 || y >= ROWS || board[x][y] != who) break;
                ++n;
            }
        if (n >= 4) return 1;
    }
    return 0;
}

static int score(int who) {
    int total = 0;
    static const int dc[4] = {1, 0, 1, 1}, dr[4] = {0, 1, 1, -1};
    for (int c = 0; c < COLUMNS; ++c)
        for (int r = 0; r < ROWS; ++r)
            for (int d = 0; d < 4; ++d) {
                int mine = 0, theirs = 0, k;
                for (k = 0; k < 4; ++k) {
                    int x = c + k * dc[d], y = r + k * dr[d];
                    if (x < 0 || x >= COLUMNS || y < 0 || y >= ROWS) break;
                    if (board[x][y] == who) ++mine;
                    else if (board[x][y]) ++theirs;
                }
                if (k < 4 || (mine && theirs)) continue;
                total += mine * mine - theirs * theirs;
            }
    return total;
}

static int search(int who, int depth, int alpha, int beta, int* best) {
    static const int order[COLUMNS] = {3, 2, 4, 1, 5, 0, 6};
    ++nodes;
    if (depth == 0) return score(who);
    int any = 0;
    for (int i = 0; i < COLUMNS; ++i) {
        const int c = order[i];
        if (height[c] == ROWS) continue;
        const int r = height[c]++;
        board[c][r] = (u8)who;
        int v;
        if (wins(c, r, who)) v = 10000 + depth;
        else v = -search(3 - who, depth - 1, -beta, -alpha, 0);
        board[c][r] = 0;
        --height[c];
        if (!any || v > alpha) {
            if (best && (v > alpha || !any)) *best = c;
            if (v > alpha) alpha = v;
        }
        any = 1;
        if (alpha >= beta) break;
    }
    return any ? alpha : 0;
}

static void connect_four(void) {
    int who = 1;
    put("connect four:");
    for (int move = 0; move < COLUMNS * ROWS; ++move) {
        int c = 0;
        search(who, move < 12 ? 2 : 3, -30000, 30000, &c);
        const int r = height[c]++;
        board[c][r] = (u8)who;
        put_char(' ');
        put_char((char)('a' + c));
        if (wins(c, r, who)) {
            put(who == 1 ? " first wins" : " second wins");
            break;
        }
        who = 3 - who;
    }
    put_char('\n');
    line("connect four nodes", (int)nodes);
}

/* Life on a 32 x 24 torus. */
enum { LIFE_W = 32, LIFE_H = 24 };
static u8 cells[2][LIFE_H][LIFE_W];

static void life(void) {
    for (int y = 0; y < LIFE_H; ++y)
        for (int x = 0; x < LIFE_W; ++x) cells[0][y][x] = (next_random() & 3) == 0;
    int now = 0;
    for (int g = 1; g <= 30; ++g) {
        int population = 0;
        for (int y = 0; y < LIFE_H; ++y)
            for (int x = 0; x < LIFE_W; ++x) {
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (dx || dy) n += cells[now][(y + dy + LIFE_H) % LIFE_H][(x + dx + LIFE_W) % LIFE_W];
                const u8 alive = n == 3 || (n == 2 && cells[now][y][x]);
                cells[1 - now][y][x] = alive;
                population += alive;
            }
        now = 1 - now;
        if (g % 10 == 0) line("life population", population);
    }
    for (int x = 0; x < LIFE_W; ++x) put_char(cells[now][LIFE_H / 2][x] ? '#' : '.');
    put_char('\n');
}

/* A maze of 21 x 21 cells carved by a depth-first walk, then solved by a
   breadth-first search from one corner to the other. */
enum { MAZE = 21, GRID = 2 * MAZE + 1 };
static u8 walls[GRID][GRID];
static u16 queue[GRID * GRID], distance[GRID * GRID];
static u16 stack_cells[MAZE * MAZE];

static void maze(void) {
    for (int y = 0; y < GRID; ++y)
        for (int x = 0; x < GRID; ++x) walls[y][x] = 1;
    int top = 0;
    stack_cells[top++] = 0;
    walls[1][1] = 0;
    static const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    while (top) {
        const int cell = stack_cells[top - 1], cx = cell % MAZE, cy = cell / MAZE;
        int options[4], n = 0;
        for (int d = 0; d < 4; ++d) {
            const int nx = cx + dx[d], ny = cy + dy[d];
            if (nx >= 0 && nx < MAZE && ny >= 0 && ny < MAZE && walls[2 * ny + 1][2 * nx + 1]) options[n++] = d;
        }
        if (!n) {
            --top;
            continue;
        }
        const int d = options[next_random() % n], nx = cx + dx[d], ny = cy + dy[d];
        walls[cy + ny + 1][cx + nx + 1] = 0;
        walls[2 * ny + 1][2 * nx + 1] = 0;
        stack_cells[top++] = (u16)(ny * MAZE + nx);
    }
    for (int i = 0; i < GRID * GRID; ++i) distance[i] = 0xFFFF;
    int head = 0, tail = 0;
    queue[tail++] = GRID + 1;
    distance[GRID + 1] = 0;
    while (head < tail) {
        const int at = queue[head++];
        for (int d = 0; d < 4; ++d) {
            const int next = at + dx[d] + dy[d] * GRID;
            if (walls[next / GRID][next % GRID] || distance[next] != 0xFFFF) continue;
            distance[next] = (u16)(distance[at] + 1);
            queue[tail++] = (u16)next;
        }
    }
    line("maze path", distance[(GRID - 2) * GRID + GRID - 2]);
    line("maze reached", tail);
    for (int x = 0; x < GRID; ++x) put_char(walls[GRID / 2][x] ? '#' : ' ');
    put_char('\n');
}

/* Queens on an n x n board: every placement, by bit masks. */
static int queens(int n, u32 columns, u32 left, u32 right) {
    const u32 all = (1u << n) - 1;
    if (columns == all) return 1;
    int count = 0;
    for (u32 free = all & ~(columns | left | right); free; free &= free - 1) {
        const u32 bit = free & -free;
        count += queens(n, columns | bit, (left | bit) << 1, (right | bit) >> 1);
    }
    return count;
}

static void queens_task(void) {
    for (int n = 4; n <= 8; ++n) line("queens", queens(n, 0, 0, 0));
}

/* Fails with a division by zero four calls deep: the emulator raises its
   interrupt 0 there. */
static volatile int divisor;
static int __attribute__((noinline)) divide(int depth, int v) {
    if (depth == 0) return v / divisor;
    return divide(depth - 1, v + depth) + 1;
}
static void divide_task(void) {
    line("dividing", 100);
    line("never printed", divide(4, 7));
}

/* Fails by the error interrupt when a search reaches a marked square. */
static int hunt(int x, int y, int depth) {
    if (x == 5 && y == 3) fail(0x1234);
    if (depth == 0) return 0;
    return hunt(x + 1, y, depth - 1) + hunt(x, y + 1, depth - 1) + 1;
}
static void hunt_task(void) { line("never printed", hunt(0, 0, 9)); }

static void (*const tasks[])(void) = {connect_four, divide_task, life, maze, hunt_task, queens_task};
static volatile int next_task;

void run_tasks(void) {
    while (next_task < (int)(sizeof tasks / sizeof tasks[0])) {
        const int task = next_task++;
        line("task", task);
        tasks[task]();
    }
    put("all tasks run\n");
}
