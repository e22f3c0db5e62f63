"""A caller's terminal on a pty, for end-to-end tests of what SIFTGATE sends
down the serial line.

The program opens the pty's slave side as its COM port (SGT_COM1=<slave path>,
see env()); this side reads the master, decodes it as code page 437 and feeds
it to a pyte Screen of 80 x 25. The terminal can answer the ANSI device-status
request "\\e[6n" with a cursor position report, as an ANSI terminal does, or
stay silent, as a plain one does; it can type bytes to the program and hang
up (close the master), as a caller dropping the line does.

    with CallerTerminal() as caller:
        run_siftgate(..., env=caller.env())
        caller.wait_for_text("Thank you")
        print(caller.display())
"""

import os
import select
import threading
import time
import tty

import pyte


class _Screen(pyte.Screen):
    """pyte's screen with its answers to the host going back down the line."""

    def __init__(self, columns, lines, answer):
        super().__init__(columns, lines)
        self._answer = answer

    def write_process_input(self, data):
        self._answer(data)

    def form_feed(self):
        """A BBS caller's ANSI terminal clears its screen and homes the
        cursor on a form feed (pyte alone takes it as a line feed)."""
        self.erase_in_display(2)
        self.cursor_position()


class _Stream(pyte.Stream):
    """pyte's stream with the form feed of a BBS terminal."""

    basic = dict(pyte.Stream.basic, **{"\x0c": "form_feed"})


class CallerTerminal:
    """An 80 x 25 ANSI terminal on the master side of a fresh pty pair."""

    def __init__(self, answer_cursor_report=True, columns=80, lines=25):
        self.answer_cursor_report = answer_cursor_report
        self.master, self._slave = os.openpty()
        # Raw both ways, so that the bytes are the program's, untranslated.
        tty.setraw(self._slave)
        tty.setraw(self.master)
        self.slave_path = os.ttyname(self._slave)
        self._lock = threading.Lock()
        self._changed = threading.Condition(self._lock)
        self.received = bytearray()     # every byte the program sent
        self.answers = bytearray()      # every byte this terminal answered
        self.screen = _Screen(columns, lines, self._write_answer)
        self._stream = _Stream(self.screen)
        self._hung_up = False
        self._stop = False
        self._reader = threading.Thread(target=self._read_loop, daemon=True)
        self._reader.start()

    # --- set-up -----------------------------------------------------------

    def env(self, variable="SGT_COM1"):
        """The setting that puts the program's COM port on this terminal."""
        return {variable: self.slave_path}

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Stops the reader and closes both sides (a hang-up if still up)."""
        self.hang_up()
        if self._slave is not None:
            os.close(self._slave)
            self._slave = None

    # --- the line ---------------------------------------------------------

    def type(self, data):
        """Sends bytes to the program as the caller typing them."""
        if isinstance(data, str):
            data = data.encode("cp437")
        view = memoryview(data)
        while view and not self._hung_up:
            try:
                written = os.write(self.master, view)
            except BlockingIOError:
                time.sleep(0.001)
                continue
            view = view[written:]

    def hang_up(self):
        """Drops the line: the master is closed and the program's side sees
        end of file and loses carrier."""
        with self._lock:
            if self._hung_up:
                return
            self._stop = True
        self._reader.join(timeout=5)
        with self._lock:
            self._hung_up = True
            os.close(self.master)
            self._changed.notify_all()

    @property
    def hung_up(self):
        return self._hung_up

    # --- what arrived -----------------------------------------------------

    def display(self):
        """The 25 screen lines as text (trailing blanks kept, 80 wide)."""
        with self._lock:
            return list(self.screen.display)

    def text(self):
        """The screen as one string, lines joined by newlines."""
        return "\n".join(self.display())

    def cell(self, row, column):
        """The pyte character cell at 1-based row and column (data, fg, bg,
        bold, ...)."""
        with self._lock:
            return self.screen.buffer[row - 1][column - 1]

    def cursor(self):
        """The cursor as a 1-based (row, column)."""
        with self._lock:
            return self.screen.cursor.y + 1, self.screen.cursor.x + 1

    def received_bytes(self):
        with self._lock:
            return bytes(self.received)

    def wait_for_bytes(self, count, timeout=10.0):
        """Waits until at least count bytes arrived; returns whether they did."""
        return self._wait(lambda: len(self.received) >= count, timeout)

    def wait_for_text(self, text, timeout=10.0):
        """Waits until the text is somewhere on the screen."""
        return self._wait(lambda: text in "\n".join(self.screen.display), timeout)

    def wait_for_received(self, data, timeout=10.0):
        """Waits until the byte string is somewhere in what was received."""
        return self._wait(lambda: data in self.received, timeout)

    def wait_quiet(self, quiet=0.2, timeout=10.0):
        """Waits until nothing has arrived for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        last = -1
        while time.monotonic() < deadline:
            with self._lock:
                now = len(self.received)
            if now == last:
                return True
            last = now
            time.sleep(quiet)
        return False

    # --- inside -----------------------------------------------------------

    def _wait(self, condition, timeout):
        deadline = time.monotonic() + timeout
        with self._changed:
            while not condition():
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self._hung_up:
                    return condition()
                self._changed.wait(remaining)
            return True

    def _write_answer(self, data):
        # Called by pyte from inside feed(), with the lock held.
        if not self.answer_cursor_report:
            return
        raw = data.encode("ascii")
        self.answers += raw
        try:
            os.write(self.master, raw)
        except OSError:
            pass

    def _read_loop(self):
        while True:
            with self._lock:
                if self._stop:
                    return
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                data = b""
            if not data:
                # Nobody has the slave open any more; wait for the stop.
                time.sleep(0.01)
                continue
            with self._changed:
                self.received += data
                # Code page 437 decodes every byte; pyte then sees ESC and the
                # other control characters as themselves.
                self._stream.feed(data.decode("cp437"))
                self._changed.notify_all()
