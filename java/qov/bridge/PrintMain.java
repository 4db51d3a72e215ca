// A main method that prints its arguments, one line each.
package qov.bridge;

public final class PrintMain {
  private PrintMain() {}

  public static void main(String[] args) {
    for (String a : args) System.out.println(a);
  }
}
