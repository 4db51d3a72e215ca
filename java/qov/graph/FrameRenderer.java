// A renderer run through the host's Java call service: its main gets the argument vector and
// draws the graph's frame (it has no chart models) into the image file.
package qov.graph;

import java.io.IOException;

public final class FrameRenderer {
  private FrameRenderer() {}

  public static void main(String[] args) throws IOException {
    String noText = System.getenv("QOV_STANDIN_NOTEXT");
    new Plot(args).render(noText == null || noText.isEmpty());
  }
}
