// A main method that prints three lines and ends with an exception (the bridge's tests
// run it to see the output logged and the failure reported).
package qov.bridge;

public final class ThrowingMain {
  private ThrowingMain() {}

  public static void main(String[] args) {
    System.out.println("a");
    System.out.println("b");
    System.out.print("c\n");
    throw new IllegalStateException("thrown on purpose");
  }
}
