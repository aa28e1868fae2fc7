package studio.busline.citybus;

import android.os.Build;
import android.os.Bundle;
import android.util.DisplayMetrics;
import android.view.DisplayCutout;
import android.view.View;
import android.view.WindowInsets;
import android.view.WindowManager;

import org.libsdl.app.SDLActivity;

/**
 * Busline's activity: SDL's activity (surface, lifecycle, input, audio) with the game's native
 * library, started with the same command line the desktop game takes. The content is the APK
 * itself (its assets/ folder, read by the engine's archive layer); the screen's density and the
 * edges a notch, rounded corners or the gesture bar take are passed as --dpi and --safe-area.
 */
public class BuslineActivity extends SDLActivity {
    @Override
    protected void onCreate(Bundle savedInstanceState) {
        super.onCreate(savedInstanceState);
        getWindow().addFlags(WindowManager.LayoutParams.FLAG_KEEP_SCREEN_ON);
        if (Build.VERSION.SDK_INT >= 28) {
            // Draw under the cutout; the game keeps its controls clear of it with --safe-area.
            WindowManager.LayoutParams lp = getWindow().getAttributes();
            lp.layoutInDisplayCutoutMode = WindowManager.LayoutParams.LAYOUT_IN_DISPLAY_CUTOUT_MODE_SHORT_EDGES;
            getWindow().setAttributes(lp);
        }
    }

    @Override
    protected String[] getLibraries() {
        // SDL2 and the game (libmain.so: app::run behind SDL_main). libc++_shared comes first.
        return new String[] {"c++_shared", "SDL2", "main"};
    }

    @Override
    protected String[] getArguments() {
        DisplayMetrics dm = getResources().getDisplayMetrics();
        return new String[] {
            "--content", getPackageResourcePath(),
            "--data-dir", getFilesDir().getAbsolutePath(),
            "--dpi", Integer.toString(dm.densityDpi),
            "--safe-area", safeArea(),
        };
    }

    /** The unsafe edges in pixels, left,top,right,bottom: the cutout and the system gesture bar. */
    private String safeArea() {
        int l = 0, t = 0, r = 0, b = 0;
        View decor = getWindow().getDecorView();
        WindowInsets in = decor.getRootWindowInsets();
        if (in != null) {
            if (Build.VERSION.SDK_INT >= 29) {
                android.graphics.Insets g = in.getMandatorySystemGestureInsets();
                b = Math.max(b, g.bottom);
            }
            if (Build.VERSION.SDK_INT >= 28) {
                DisplayCutout c = in.getDisplayCutout();
                if (c != null) {
                    l = Math.max(l, c.getSafeInsetLeft());
                    t = Math.max(t, c.getSafeInsetTop());
                    r = Math.max(r, c.getSafeInsetRight());
                    b = Math.max(b, c.getSafeInsetBottom());
                }
            }
        }
        return l + "," + t + "," + r + "," + b;
    }
}
