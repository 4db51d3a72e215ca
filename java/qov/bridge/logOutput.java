// Captures what Java code writes to standard output: the class's static initialiser points
// System.out at a synchronised buffer, which the graph module empties with snapLog and
// writes to the host log line by line.
package qov.bridge;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

public final class logOutput {
  private static final ByteArrayOutputStream buffer = new ByteArrayOutputStream();
  private static final byte[] separator = "\n".getBytes(StandardCharsets.UTF_8);

  static {
    System.setOut(new PrintStream(new SynchronisedOut(), true, StandardCharsets.UTF_8));
  }

  private logOutput() {}

  private static final class SynchronisedOut extends java.io.OutputStream {
    @Override
    public void write(int b) {
      synchronized (buffer) {
        buffer.write(b);
      }
    }

    @Override
    public void write(byte[] b, int off, int len) {
      synchronized (buffer) {
        buffer.write(b, off, len);
      }
    }
  }

  // The bytes written since the last call, or null when there are none.
  public static byte[] snapLog() {
    synchronized (buffer) {
      if (buffer.size() == 0) return null;
      byte[] out = buffer.toByteArray();
      buffer.reset();
      return out;
    }
  }

  public static byte[] getSeparationChars() {
    return separator.clone();
  }
}
