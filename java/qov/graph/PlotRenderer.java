// A renderer run through the host's Java call service: its main gets the argument vector and
// draws the plot from the data the markup file carries (it gets no chart models).
package qov.graph;

import java.io.IOException;

public final class PlotRenderer {
  private PlotRenderer() {}

  public static void main(String[] args) throws IOException {
    String noText = System.getenv("QOV_STANDIN_NOTEXT");
    new Plot(args).render(noText == null || noText.isEmpty());
  }
}
